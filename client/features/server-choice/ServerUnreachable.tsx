import { ServerOff } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { BrandMark } from '../../layout/BrandMark';

/** In place of a sign-in page that would not load: the way back to the server choice. */
export function ServerUnreachable({ address, checking, onRetry, onChangeServer }: {
  address: string;
  checking: boolean;
  onRetry(): void;
  onChangeServer(): void;
}) {
  const { t } = useTranslation('server');
  return (
    <div className="full-screen-view">
      <div className="server-choice" role="alert">
        <BrandMark suffix="POS" />
        <ServerOff size={28} aria-hidden="true" />
        <h1>{t('serverUnreachableTitle')}</h1>
        <p className="muted">{t('serverUnreachable', { address })}</p>
        <button type="button" className="button primary wide" onClick={onRetry} disabled={checking}>
          {checking ? t('checking') : t('tryAgain')}
        </button>
        <button type="button" className="button wide" onClick={onChangeServer}>
          {t('changeServer')}
        </button>
      </div>
    </div>
  );
}
