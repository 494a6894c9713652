import type { ScreenRoute } from '../../layout/navigation';
import { useActiveCart } from '../../sale/activeCart';

export const routes: ScreenRoute[] = [
  {
    path: '/payment',
    label: 'Payment',
    load: () => import('./PaymentScreen').then((m) => ({ default: m.PaymentScreen })),
    keys: [{ key: 'Enter', target: () => (useActiveCart.getState().items.length > 0 ? '/payment' : null) }],
  },
  { path: '/payment/:orderId', label: 'Payment', load: () => import('./MultiPayScreen').then((m) => ({ default: m.MultiPayScreen })) },
  { path: '/split-bill/:orderId', label: 'Split Bill', load: () => import('./SplitScreen').then((m) => ({ default: m.SplitScreen })) },
];
