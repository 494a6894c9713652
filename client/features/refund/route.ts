import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';
import { cartOrderRef, useActiveCart } from '../../sale/activeCart';

export const routes: ScreenRoute[] = [
  {
    path: '/refund/:orderId',
    label: 'Refund',
    load: placeholder('Refund'),
    keys: [{ key: 'F3', target: () => `/refund/${encodeURIComponent(cartOrderRef(useActiveCart.getState()))}` }],
  },
];
