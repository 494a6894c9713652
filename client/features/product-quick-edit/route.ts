import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [
  {
    path: '/products/quick',
    label: 'Quick Product Edit',
    feature: 'inventory',
    load: placeholder('Quick Product Edit'),
    palette: { order: 160, label: 'Product Quick Edit' },
  },
];
