import { ShoppingCart } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';

export const routes: ScreenRoute[] = [
  {
    path: '/',
    label: 'Terminal',
    load: () => import('./SaleScreen').then((m) => ({ default: m.SaleScreen })),
    sidebar: { order: 10, label: 'Terminal', icon: ShoppingCart },
    palette: { order: 10, label: 'Go to Terminal' },
  },
];
