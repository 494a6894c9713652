import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';
import { cartOrderRef, useActiveCart } from '../../sale/activeCart';

export const routes: ScreenRoute[] = [
  {
    path: '/discount/:orderId',
    label: 'Discount',
    load: placeholder('Discount'),
    keys: [{ key: 'F2', target: () => `/discount/${encodeURIComponent(cartOrderRef(useActiveCart.getState()))}` }],
  },
];
