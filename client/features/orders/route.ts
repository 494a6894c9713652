import { LayoutGrid } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [
  {
    path: '/orders',
    label: 'Orders',
    load: placeholder('Orders'),
    sidebar: { order: 40, label: 'Orders', icon: LayoutGrid },
    palette: { order: 30, label: 'Go to Orders' },
  },
];
