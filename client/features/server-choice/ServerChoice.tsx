import { Cloud, Server } from 'lucide-react';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandMark } from '../../layout/BrandMark';
import { toast } from '../../layout/toast';
import { hostServiceUrl } from '../../bridge/host';
import {
  answers,
  fetchRuntimeConfig,
  normaliseServerUrl,
  servingService,
  signInUrl,
  useServerConfig,
  type ServerMode,
} from '../../api/serverConfig';

interface Suggestion {
  mode: ServerMode;
  url: string;
}

/**
 * What the screen opens with: the last choice when there was one, else the service the
 * host was set up with. The service serving this page is looked up afterwards.
 */
function firstSuggestion(): Suggestion {
  const { mode, customApiUrl } = useServerConfig.getState();
  if (mode === 'self_host' && customApiUrl) return { mode, url: customApiUrl };
  const fromHost = hostServiceUrl();
  if (fromHost) return { mode: 'self_host', url: fromHost };
  return { mode, url: '' };
}

/** First-run choice between the hosted platform and a self-hosted server. */
export function ServerChoice() {
  const { t } = useTranslation('server');
  const [first] = useState(firstSuggestion);
  const [mode, setMode] = useState<ServerMode>(first.mode);
  const [url, setUrl] = useState(first.url);
  const [invalid, setInvalid] = useState(false);
  const [unreachable, setUnreachable] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const touched = useRef(first.url !== '');

  useEffect(() => {
    if (touched.current) return;
    let live = true;
    void servingService().then((base) => {
      if (!live || !base || touched.current) return;
      setMode('self_host');
      setUrl(base);
    });
    return () => {
      live = false;
    };
  }, []);

  const choose = (next: ServerMode) => {
    touched.current = true;
    setMode(next);
    setUnreachable(null);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (saving) return;
    touched.current = true;
    setUnreachable(null);
    const store = useServerConfig.getState();
    if (mode === 'hosted') {
      setSaving(true);
      try {
        // Nothing is stored until the platform answers, so a refusing address cannot stick.
        if (await answers(signInUrl({ ...store, mode: 'hosted' }))) store.chooseHosted();
        else setUnreachable(t('hostedUnreachable'));
      } finally {
        setSaving(false);
      }
      return;
    }
    const base = normaliseServerUrl(url);
    if (!base) {
      setInvalid(true);
      return;
    }
    setInvalid(false);
    setUrl(base);
    setSaving(true);
    try {
      const learned = await fetchRuntimeConfig(base);
      // The addresses are learned before the choice completes, so the sign-in
      // redirect that follows already goes to this server's own sign-in page.
      if (learned) store.chooseSelfHost(base, learned);
      else setUnreachable(t('unreachable', { address: base }));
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
          <button type="button" role="radio" aria-checked={mode === 'hosted'} className={`choice${mode === 'hosted' ? ' selected' : ''}`} onClick={() => choose('hosted')}>
            <Cloud size={22} aria-hidden="true" />
            <span className="choice-title">{t('hosted')}</span>
            <span className="muted">{t('hostedDesc')}</span>
          </button>
          <button type="button" role="radio" aria-checked={mode === 'self_host'} className={`choice${mode === 'self_host' ? ' selected' : ''}`} onClick={() => choose('self_host')}>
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
                touched.current = true;
                setUrl(e.target.value);
                setInvalid(false);
                setUnreachable(null);
              }}
              aria-invalid={invalid || unreachable !== null}
            />
          </label>
        ) : null}
        {invalid ? (
          <p className="field-error" role="alert">
            {t('invalidUrl')}
          </p>
        ) : null}
        {unreachable ? (
          <p className="field-error" role="alert">
            {unreachable}
          </p>
        ) : null}
        <button type="submit" className="button primary wide" disabled={saving}>
          {saving ? t('saving') : t('continue')}
        </button>
      </form>
    </div>
  );
}
