/** The product mark: the initial on an indigo square with a dot and two sound waves. */
export function Logo({ size = 56 }: { size?: number }) {
  return (
    <svg className="qv-signin-logo" width={size} height={size} viewBox="0 0 120 120" aria-hidden="true" focusable="false">
      <rect width="120" height="120" rx="28" fill="#6366F1" />
      <g transform="translate(-11 0)">
        <text
          x="60"
          y="78"
          textAnchor="middle"
          fontFamily="Inter, -apple-system, 'Segoe UI', sans-serif"
          fontSize="58"
          fontWeight="700"
          fill="#ffffff"
        >
          Q
        </text>
        <circle cx="83" cy="38" r="8" fill="#22D3EE" />
        <g fill="none" stroke="#ffffff" strokeWidth="3" strokeLinecap="round" opacity="0.7">
          <path d="M94 50a16 16 0 0 1 0 22" />
          <path d="M101 44a26 26 0 0 1 0 34" />
        </g>
      </g>
    </svg>
  );
}
