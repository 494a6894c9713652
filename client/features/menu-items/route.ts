import { Utensils } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [
  {
    path: '/menu',
    label: 'Menu',
    load: placeholder('Menu'),
    sidebar: { order: 20, label: (p) => (p === 'retail' ? 'Products' : 'Menu'), icon: Utensils },
    palette: { order: 20, label: (p) => (p === 'retail' ? 'Go to Products' : 'Go to Menu Items') },
  },
];
