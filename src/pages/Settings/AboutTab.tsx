import { useEffect, useState, type MouseEvent, type ReactNode } from 'react';
import { useI18n } from '../../components/I18nProvider';
import { PRODUCTION_WEB_BASE } from '../../utils/buildSettings';
import { API_BASE, DIST_CHANNEL, IS_APP_STORE, IS_DEV } from '../../utils/endpoints';
import { app, openUrl } from '../../utils/shell';

export const SUPPORT_EMAIL = 'support@quorvenith.com';

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="qv-about-row">
      <span className="label">{label}</span>
      <span className="value">{children}</span>
    </div>
  );
}

function WebLink({ href, children }: { href: string; children: ReactNode }) {
  const open = (e: MouseEvent) => {
    e.preventDefault();
    openUrl(href).catch(() => undefined);
  };
  return (
    <a href={href} onClick={open}>
      {children}
    </a>
  );
}

export function AboutTab() {
  const { t } = useI18n();
  const [version, setVersion] = useState('');

  useEffect(() => {
    let live = true;
    app.version().then(
      (v) => {
        if (live) setVersion(v);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const website = PRODUCTION_WEB_BASE;
  const domain = new URL(website).host;

  return (
    <>
      <h2>{t('About')}</h2>
      <Row label={t('Product')}>Quorvenith Desktop</Row>
      <Row label={t('Edition')}>{t(IS_APP_STORE ? 'Mac App Store Edition' : 'Direct Download Edition')}</Row>
      <Row label={t('Version')}>{version}</Row>
      <Row label={t('Website')}>
        <WebLink href={website}>{domain}</WebLink>
      </Row>
      <Row label={t('Support')}>
        <a href={`mailto:${SUPPORT_EMAIL}`}>{SUPPORT_EMAIL}</a>
      </Row>
      <Row label={t('Privacy')}>
        <WebLink href={`${website}/privacy.html`}>{t('Privacy Policy')}</WebLink>
      </Row>
      <Row label={t('Terms')}>
        <WebLink href={`${website}/terms.html`}>{t('Terms of Service')}</WebLink>
      </Row>
      {IS_DEV && (
        <>
          <Row label="Backend">
            <code>{API_BASE}</code>
          </Row>
          <Row label="Channel">
            <code>{DIST_CHANNEL}</code>
          </Row>
          <Row label="Build">
            <span className="qv-badge warn">development</span>
          </Row>
        </>
      )}
    </>
  );
}
