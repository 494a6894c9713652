import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { applyLanguageCookie } from '../layout/language';
import { applyBaseStyleVariables } from '../layout/theme';
import '../layout/fonts';
import '../layout/styles.css';
import { useActiveCart } from '../sale/activeCart';
import { startOffline } from '../offline';
import { App } from './App';
import { queryClient } from './queryClient';
import { onPaymentScreen, startServiceWorker } from './serviceWorker';
import { startTelemetry } from './telemetry';

applyLanguageCookie();
applyBaseStyleVariables();
startTelemetry('halvo-pos');
startOffline(() => void queryClient.invalidateQueries());

createRoot(document.getElementById('root') as HTMLElement).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

startServiceWorker({ busy: () => useActiveCart.getState().items.length > 0 || onPaymentScreen(window.location.pathname) });
