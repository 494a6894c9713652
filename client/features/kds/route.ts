import { ChefHat } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [
  {
    path: '/kds',
    label: 'Kitchen Display',
    feature: 'kitchenDisplay',
    load: placeholder('Kitchen Display'),
    sidebar: { order: 60, label: 'KDS', icon: ChefHat },
    palette: { order: 80, label: 'Kitchen Display' },
  },
];
