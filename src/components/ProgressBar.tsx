import type { DownloadProgress } from '../utils/asr';

/** Share of the download done, in percent; 5 % while the total is unknown. */
export function progressPercent(p: Pick<DownloadProgress, 'bytes_downloaded' | 'bytes_total'>): number {
  if (!p.bytes_total) return 5;
  return Math.max(0, Math.min(100, (p.bytes_downloaded / p.bytes_total) * 100));
}

export function ProgressBar({ progress }: { progress: DownloadProgress }) {
  const percent = progressPercent(progress);
  return (
    <div className="qv-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(percent)}>
      <div style={{ width: `${percent}%` }} />
    </div>
  );
}
