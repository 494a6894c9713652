import { Cloud, Server } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandMark } from '../../layout/BrandMark';
import { toast } from '../../layout/toast';
import { fetchRuntimeConfig, normaliseServerUrl, useServerConfig, type ServerMode } from '../../api/serverConfig';

/** First-run choice between the hosted platform and a self-hosted server. */
export function ServerChoice() {
  const { t } = useTranslation('server');
  const storedMode = useServerConfig((s) => s.mode);
  const storedUrl = useServerConfig((s) => s.customApiUrl);
  const [mode, setMode] = useState<ServerMode>(storedMode);
  const [url, setUrl] = useState(storedUrl ?? '');
  const [invalid, setInvalid] = useState(false);
  const [saving, setSaving] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (saving) return;
    const store = useServerConfig.getState();
    if (mode === 'hosted') {
      store.chooseHosted();
      return;
    }
    const base = normaliseServerUrl(url);
    if (!base) {
      setInvalid(true);
      return;
    }
    setInvalid(false);
    setSaving(true);
    try {
      const learned = await fetchRuntimeConfig(base);
      // The addresses are learned before the choice completes, so the sign-in
      // redirect that follows already goes to this server's own sign-in page.
      store.chooseSelfHost(base, learned);
    } catch {
      toast.error(t('saveFailed'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="full-screen-view">
      <form className="server-choice" onSubmit={submit} noValidate>
        <BrandMark suffix="POS" />
        <h1>{t('title')}</h1>
        <p className="muted">{t('subtitle')}</p>
        <div className="choice-options" role="radiogroup">
          <button type="button" role="radio" aria-checked={mode === 'hosted'} className={`choice${mode === 'hosted' ? ' selected' : ''}`} onClick={() => setMode('hosted')}>
            <Cloud size={22} aria-hidden="true" />
            <span className="choice-title">{t('hosted')}</span>
            <span className="muted">{t('hostedDesc')}</span>
          </button>
          <button type="button" role="radio" aria-checked={mode === 'self_host'} className={`choice${mode === 'self_host' ? ' selected' : ''}`} onClick={() => setMode('self_host')}>
            <Server size={22} aria-hidden="true" />
            <span className="choice-title">{t('selfHost')}</span>
            <span className="muted">{t('selfHostDesc')}</span>
          </button>
        </div>
        {mode === 'self_host' ? (
          <label className="field">
            <span>{t('serverUrlLabel')}</span>
            <input
              type="url"
              autoComplete="off"
              placeholder={t('serverUrlPlaceholder')}
              value={url}
              onChange={(e) => {
                setUrl(e.target.value);
                setInvalid(false);
              }}
              aria-invalid={invalid}
            />
          </label>
        ) : null}
        {invalid ? (
          <p className="field-error" role="alert">
            {t('invalidUrl')}
          </p>
        ) : null}
        <button type="submit" className="button primary wide" disabled={saving}>
          {saving ? t('saving') : t('continue')}
        </button>
      </form>
    </div>
  );
}
