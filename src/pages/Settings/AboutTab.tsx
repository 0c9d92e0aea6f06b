import { useEffect, useState, type MouseEvent, type ReactNode } from 'react';
import { useI18n } from '../../components/I18nProvider';
import { PRODUCTION_WEB_BASE } from '../../utils/buildSettings';
import { API_BASE, DIST_CHANNEL, IS_APP_STORE, IS_DEV } from '../../utils/endpoints';
import { LINK_OPEN_FAILED, openLink } from '../../utils/links';
import { app } from '../../utils/shell';

export const SUPPORT_EMAIL = 'support@quorvenith.com';

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="qv-about-row">
      <span className="label">{label}</span>
      <span className="value">{children}</span>
    </div>
  );
}

/** A link that opens in the browser; the page itself never follows it. */
function ExternalLink({ href, onOpen, children }: { href: string; onOpen: (href: string) => void; children: ReactNode }) {
  const open = (e: MouseEvent) => {
    e.preventDefault();
    onOpen(href);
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
  const [linkFailure, setLinkFailure] = useState('');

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

  const openExternal = (href: string) => {
    setLinkFailure('');
    void openLink(href).then((opened) => {
      if (!opened) setLinkFailure(t(LINK_OPEN_FAILED, { address: href }));
    });
  };

  const website = PRODUCTION_WEB_BASE;
  const domain = new URL(website).host;

  return (
    <>
      <h2>{t('About')}</h2>
      <Row label={t('Product')}>Quorvenith Desktop</Row>
      <Row label={t('Edition')}>{t(IS_APP_STORE ? 'Mac App Store Edition' : 'Direct Download Edition')}</Row>
      <Row label={t('Version')}>{version}</Row>
      <Row label={t('Website')}>
        <ExternalLink href={website} onOpen={openExternal}>
          {domain}
        </ExternalLink>
      </Row>
      <Row label={t('Support')}>
        <ExternalLink href={`mailto:${SUPPORT_EMAIL}`} onOpen={openExternal}>
          {SUPPORT_EMAIL}
        </ExternalLink>
      </Row>
      <Row label={t('Privacy')}>
        <ExternalLink href={`${website}/privacy.html`} onOpen={openExternal}>
          {t('Privacy Policy')}
        </ExternalLink>
      </Row>
      <Row label={t('Terms')}>
        <ExternalLink href={`${website}/terms.html`} onOpen={openExternal}>
          {t('Terms of Service')}
        </ExternalLink>
      </Row>
      {linkFailure !== '' && (
        <p className="qv-link-failure" role="alert">
          {linkFailure}
        </p>
      )}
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
