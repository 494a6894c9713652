import { Package } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [
  {
    path: '/inventory',
    label: 'Inventory',
    feature: 'inventory',
    load: placeholder('Inventory'),
    sidebar: { order: 30, label: 'Inventory', icon: Package },
    palette: { order: 150, label: 'Inventory Management' },
  },
];
