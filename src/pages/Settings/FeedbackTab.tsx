import { useRef, useState, type ChangeEvent } from 'react';
import { useI18n } from '../../components/I18nProvider';
import { IconClose } from '../../components/icons';
import { submitFeedback } from '../../utils/api';
import { loadConfig } from '../../utils/config';
import { errorText } from '../../utils/shell';
import { FEEDBACK_IMAGE_TYPES, feedbackImageError, MAX_FEEDBACK_MESSAGE } from './feedbackImage';

const CATEGORIES: ReadonlyArray<[string, string]> = [
  ['general', 'General'],
  ['bug', 'Bug report'],
  ['idea', 'Feature idea'],
];

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

export function FeedbackTab() {
  const { t } = useI18n();
  const [category, setCategory] = useState('general');
  const [message, setMessage] = useState('');
  const [image, setImage] = useState<File | null>(null);
  const [preview, setPreview] = useState('');
  const [error, setError] = useState('');
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const fileRef = useRef<HTMLInputElement>(null);

  const removeImage = () => {
    setImage(null);
    setPreview('');
    if (fileRef.current) fileRef.current.value = '';
  };

  const choose = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    if (!file) return;
    setError('');
    const refusal = feedbackImageError(file);
    if (refusal) {
      setError(refusal);
      return;
    }
    setImage(file);
    try {
      setPreview(await readAsDataUrl(file));
    } catch {
      setPreview('');
    }
  };

  const send = async () => {
    setError('');
    if (message.trim() === '') {
      setError("Please tell us what's on your mind.");
      return;
    }
    setSending(true);
    try {
      await submitFeedback(loadConfig().token, { message: message.trim(), category, imageFile: image });
      setSent(true);
      setMessage('');
      removeImage();
    } catch (err) {
      setError(errorText(err) || 'Error');
    } finally {
      setSending(false);
    }
  };

  if (sent) {
    return (
      <>
        <h2>{t('Thanks for the feedback')}</h2>
        <p className="qv-muted">
          {t("We read every message. If a reply is needed, we'll email you back at {email}.", { email: loadConfig().email })}
        </p>
        <button type="button" className="primary" onClick={() => setSent(false)}>
          {t('Send another')}
        </button>
      </>
    );
  }

  return (
    <>
      <h2>{t('Send feedback')}</h2>
      <p className="qv-muted">{t('Bug reports, ideas, or just to say hi. A screenshot really helps.')}</p>
      {error && (
        <div className="qv-toast error" role="alert" dir="auto">
          {error}
        </div>
      )}
      <div className="qv-col">
        <div className="qv-field">
          <label htmlFor="qv-feedback-type">{t('Type')}</label>
          <select id="qv-feedback-type" value={category} onChange={(e) => setCategory(e.target.value)}>
            {CATEGORIES.map(([id, label]) => (
              <option key={id} value={id}>
                {t(label)}
              </option>
            ))}
          </select>
        </div>
        <div className="qv-field">
          <label htmlFor="qv-feedback-message">{t('Message')}</label>
          <textarea
            id="qv-feedback-message"
            rows={6}
            maxLength={MAX_FEEDBACK_MESSAGE}
            placeholder={t('What happened, or what would you like to see?')}
            value={message}
            onChange={(e) => setMessage(e.target.value)}
          />
          <span className="hint tabular">
            {message.length} / {MAX_FEEDBACK_MESSAGE}
          </span>
        </div>
        <div className="qv-field">
          <label>{t('Attachment (optional, image <= 3 MB)')}</label>
          <input
            ref={fileRef}
            type="file"
            hidden
            aria-label={t('Attach a screenshot')}
            accept={FEEDBACK_IMAGE_TYPES.join(',')}
            onChange={(e) => void choose(e)}
          />
          {image ? (
            <div className="qv-attachment">
              {preview && <img src={preview} alt={t('Attachment preview')} />}
              <div className="qv-row">
                <span className="qv-muted small">
                  {image.name} · {Math.round(image.size / 1024)} KB
                </span>
                <button type="button" className="ghost" onClick={removeImage}>
                  <IconClose size={12} />
                  {t('Remove')}
                </button>
              </div>
            </div>
          ) : (
            <button type="button" className="ghost qv-attach" onClick={() => fileRef.current?.click()}>
              + {t('Attach a screenshot')}
            </button>
          )}
        </div>
      </div>
      <div className="qv-actions">
        <span />
        <button type="button" className="primary" disabled={message.trim() === '' || sending} onClick={() => void send()}>
          {sending ? t('Sending...') : t('Send feedback')}
        </button>
      </div>
    </>
  );
}
