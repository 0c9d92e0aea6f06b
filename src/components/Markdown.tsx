import { useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { fillPlaceholders } from '../utils/i18n';
import { LINK_OPEN_FAILED, openLink } from '../utils/links';
import { insertAtEnd, isHighSurrogate, renderMarkdown, splitMarkdown } from '../utils/markdown';
import { RENDERS_OFF_THREAD, renderMarkdownOffThread } from '../utils/markdownRenderer';
import { patchHtml } from '../utils/patchHtml';

/** Plain text is laid out in pieces, so that the browser can skip those out of view. */
const PLAIN_PIECE_CHARS = 16 * 1024;

interface Props {
  text: string;
  className?: string;
  /** Markup placed after the last character, inside the last block (a streaming cursor). */
  cursor?: string;
}

/** The text as of the last animation frame: a text that changes often is drawn once a frame. */
function useFramePaced(text: string): string {
  const [shown, setShown] = useState(text);
  const latest = useRef(text);
  const frame = useRef(0);

  useEffect(() => {
    latest.current = text;
    if (!RENDERS_OFF_THREAD || text === shown || frame.current !== 0) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      setShown(latest.current);
    });
  }, [text, shown]);

  useEffect(
    () => () => {
      cancelAnimationFrame(frame.current);
      frame.current = 0;
    },
    [],
  );

  return RENDERS_OFF_THREAD ? shown : text;
}

interface Rendered {
  source: string;
  /** null: rendering took too long, the source shows as plain text. */
  html: string | null;
}

/** The latest finished rendering; one render at a time is asked for, at most one a frame. */
function useRenderedMarkdown(source: string): Rendered | undefined {
  const [rendered, setRendered] = useState<Rendered>();
  // Counts renderings set aside, so that the latest text is asked for again.
  const [setAside, setSetAside] = useState(0);
  const latest = useRef(source);
  const busy = useRef(false);
  const frame = useRef(0);
  const mounted = useRef(false);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      cancelAnimationFrame(frame.current);
      frame.current = 0;
    };
  }, []);

  useEffect(() => {
    latest.current = source;
    if (!RENDERS_OFF_THREAD || busy.current || frame.current !== 0 || rendered?.source === source) return;
    // A longer text that starts the same would take longer still.
    if (rendered?.html === null && source.startsWith(rendered.source)) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const text = latest.current;
      busy.current = true;
      void renderMarkdownOffThread(text).then((html) => {
        busy.current = false;
        if (!mounted.current) return;
        // Until a first rendering shows, the text shows plain: an older rendering would take text away.
        if (rendered === undefined && html !== null && text !== latest.current) setSetAside((n) => n + 1);
        else setRendered({ source: text, html });
      });
    });
  }, [source, rendered, setAside]);

  const inPlace = useMemo(
    () => (RENDERS_OFF_THREAD ? undefined : { source, html: renderMarkdown(source) }),
    [source],
  );
  return inPlace ?? rendered;
}

interface HtmlProps {
  html: string;
  className?: string;
  onClick?: (e: MouseEvent<HTMLDivElement>) => void;
}

/** Markup patched into place: what a new rendering keeps of the last one is not drawn anew. */
function Html({ html, className, onClick }: HtmlProps) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (ref.current) patchHtml(ref.current, html);
  }, [html]);
  return <div ref={ref} className={className} onClick={onClick} />;
}

function plainPieces(text: string): string[] {
  const pieces: string[] = [];
  for (let i = 0; i < text.length; ) {
    let end = Math.min(text.length, i + PLAIN_PIECE_CHARS);
    if (end < text.length && isHighSurrogate(text.charCodeAt(end - 1))) end -= 1;
    pieces.push(text.slice(i, end));
    i = end;
  }
  return pieces;
}

/**
 * Markdown from outside; the renderer escapes raw HTML, so the markup is safe to insert.
 * Rendering runs off the event thread where it can; what is too large, too deeply nested
 * or too slow to render shows as plain text.
 */
export function Markdown({ text, className, cursor }: Props) {
  const shown = useFramePaced(text);
  const { markdown, rest } = useMemo(() => splitMarkdown(shown), [shown]);
  const rendered = useRenderedMarkdown(markdown);
  const html = rendered?.html ?? '';
  const restPieces = useMemo(() => plainPieces(rest), [rest]);
  // Plain text until the first rendering arrives (the text shows at once), and for good when it took too long.
  const plain = rendered === undefined ? markdown !== '' : rendered.html === null;
  const pieces = useMemo(
    () => (plain ? [...plainPieces(markdown), ...restPieces] : restPieces),
    [plain, markdown, restPieces],
  );
  const [linkFailure, setLinkFailure] = useState('');

  // Links open in the browser, or do nothing: the page itself never navigates away.
  const onClick = (e: MouseEvent<HTMLDivElement>) => {
    const link = (e.target as Element).closest('a');
    if (!link || !e.currentTarget.contains(link)) return;
    e.preventDefault();
    const href = link.getAttribute('href');
    setLinkFailure('');
    void openLink(href).then((opened) => {
      if (!opened) setLinkFailure(fillPlaceholders(LINK_OPEN_FAILED, { address: href?.trim() }));
    });
  };

  const failure = linkFailure !== '' && (
    <p className="qv-link-failure" role="alert">
      {linkFailure}
    </p>
  );

  if (pieces.length === 0) {
    const withCursor = cursor === undefined ? html : insertAtEnd(html, cursor);
    return (
      <>
        <Html className={className} onClick={onClick} html={withCursor} />
        {failure}
      </>
    );
  }
  return (
    <>
      <div className={className} onClick={onClick}>
        {html !== '' && <Html html={html} />}
        <div className="qv-md-plain">
          {pieces.map((piece, i) => (
            <div key={i}>
              {piece}
              {cursor !== undefined && i === pieces.length - 1 && <span dangerouslySetInnerHTML={{ __html: cursor }} />}
            </div>
          ))}
        </div>
      </div>
      {failure}
    </>
  );
}
