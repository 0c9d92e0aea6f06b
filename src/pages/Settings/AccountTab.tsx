import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../components/I18nProvider';
import { deleteAccount, getMe } from '../../utils/api';
import { loadConfig } from '../../utils/config';
import { errorText } from '../../utils/shell';

export const DELETE_CONFIRMATION = 'DELETE';

export function AccountTab({ onSignOut }: { onSignOut: () => void }) {
  const { t } = useI18n();
  const [serviceEmail, setServiceEmail] = useState('');
  const [error, setError] = useState('');
  const [dialogOpen, setDialogOpen] = useState(false);
  const { token, email } = loadConfig();

  useEffect(() => {
    if (!token) return;
    let live = true;
    getMe(token).then(
      (me) => {
        if (live && typeof me?.email === 'string') setServiceEmail(me.email);
      },
      (err: unknown) => {
        if (live) setError(errorText(err));
      },
    );
    return () => {
      live = false;
    };
  }, [token]);

  return (
    <>
      <h2>{t('Account')}</h2>
      {error && (
        <div className="qv-toast error" role="alert" dir="auto">
          {error}
        </div>
      )}
      <div className="qv-settings-row">
        <span className="label">{t('Email')}</span>
        <span className="value">{serviceEmail || email || '—'}</span>
      </div>
      <div className="qv-settings-danger">
        <button type="button" className="danger" onClick={() => setDialogOpen(true)}>
          {t('Delete account')}
        </button>
        <button type="button" className="danger" onClick={onSignOut}>
          {t('Sign out')}
        </button>
      </div>
      {dialogOpen && <DeleteDialog token={token} onClose={() => setDialogOpen(false)} onDeleted={onSignOut} />}
    </>
  );
}

function DeleteDialog({ token, onClose, onDeleted }: { token: string; onClose: () => void; onDeleted: () => void }) {
  const { t } = useI18n();
  const [typed, setTyped] = useState('');
  const [error, setError] = useState('');
  const [deleting, setDeleting] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => inputRef.current?.focus(), []);

  const close = () => {
    if (!deleting) onClose();
  };

  const remove = async () => {
    setError('');
    setDeleting(true);
    try {
      await deleteAccount(token);
    } catch (err) {
      setError(errorText(err));
      setDeleting(false);
      return;
    }
    onDeleted();
  };

  const title = t('Delete your account?');
  return (
    <div className="qv-download-backdrop" onClick={close}>
      <div className="qv-delete-dialog" role="dialog" aria-modal="true" aria-label={title} onClick={(e) => e.stopPropagation()}>
        <h2>{title}</h2>
        <p className="qv-muted">
          {t(
            'This permanently deletes your Quorvenith account and all data we hold for it. This cannot be undone.',
          )}
        </p>
        <p>{t('Type {confirmation} to confirm.', { confirmation: DELETE_CONFIRMATION })}</p>
        <input
          ref={inputRef}
          placeholder={DELETE_CONFIRMATION}
          aria-label={DELETE_CONFIRMATION}
          value={typed}
          disabled={deleting}
          onChange={(e) => setTyped(e.target.value)}
        />
        {error && (
          <div className="qv-toast error" role="alert" dir="auto">
            {error}
          </div>
        )}
        <div className="actions">
          <button type="button" className="ghost" disabled={deleting} onClick={close}>
            {t('Cancel')}
          </button>
          <button
            type="button"
            className="danger"
            disabled={typed !== DELETE_CONFIRMATION || deleting}
            onClick={() => void remove()}
          >
            {deleting ? `${t('Deleting')}...` : t('Delete account')}
          </button>
        </div>
      </div>
    </div>
  );
}
