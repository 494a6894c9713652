import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';
import { useActiveCart } from '../pos';

export const routes: ScreenRoute[] = [
  {
    path: '/payment',
    label: 'Payment',
    load: placeholder('Payment', 'bare'),
    keys: [{ key: 'Enter', target: () => (useActiveCart.getState().items.length > 0 ? '/payment' : null) }],
  },
  { path: '/payment/:orderId', label: 'Payment', load: placeholder('Payment') },
  { path: '/split-bill/:orderId', label: 'Split Bill', load: placeholder('Split Bill') },
];
