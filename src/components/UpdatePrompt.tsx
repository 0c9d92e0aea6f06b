import { useEffect, useState } from 'react';
import { checkForDesktopUpdate, dismissDesktopUpdate, UPDATE_CHECK_DELAY_MS, type UpdateResult } from '../utils/updateCheck';
import { openUrl } from '../utils/shell';
import { IconArrowUpRight, IconClose, IconRefresh } from './icons';

/** Offers a newer standalone version shortly after the main window's page starts. */
export function UpdatePrompt({ enabled = true }: { enabled?: boolean }) {
  const [update, setUpdate] = useState<UpdateResult | null>(null);
  const [opening, setOpening] = useState(false);

  useEffect(() => {
    if (!enabled) return;
    const controller = new AbortController();
    let live = true;
    const timer = setTimeout(() => {
      void checkForDesktopUpdate({ signal: controller.signal }).then((result) => {
        if (live && result) setUpdate(result);
      });
    }, UPDATE_CHECK_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
      controller.abort();
    };
  }, [enabled]);

  if (!update) return null;

  const close = () => {
    dismissDesktopUpdate(update.version);
    setUpdate(null);
  };

  const download = async () => {
    setOpening(true);
    try {
      await openUrl(update.downloadUrl);
    } catch {
      setOpening(false);
      return;
    }
    setOpening(false);
    close();
  };

  return (
    <div className="qv-modal-backdrop" dir="ltr" onClick={close}>
      <div
        className="qv-update-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="qv-update-title"
        onClick={(e) => e.stopPropagation()}
      >
        <button type="button" className="qv-modal-close" aria-label="Close" onClick={close}>
          <IconClose size={16} />
        </button>
        <div className="qv-update-icon">
          <IconRefresh size={22} />
        </div>
        <div className="qv-update-copy">
          <div className="qv-update-kicker">New version available</div>
          <h2 id="qv-update-title">Quorvenith {update.version}</h2>
          <p>
            You are using {update.currentVersion}. Download the latest standalone installer to get the newest fixes and
            improvements.
          </p>
          {update.notes && <p className="qv-update-notes">{update.notes}</p>}
        </div>
        <div className="qv-update-actions">
          <button type="button" className="ghost" disabled={opening} onClick={close}>
            Later
          </button>
          <button type="button" className="primary" disabled={opening} onClick={() => void download()}>
            Download
            <IconArrowUpRight size={16} />
          </button>
        </div>
      </div>
    </div>
  );
}
