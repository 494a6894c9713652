import { Gift } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [
  {
    path: '/gift-cards',
    label: 'Gift Cards',
    feature: 'giftCards',
    load: placeholder('Gift Cards'),
    sidebar: { order: 80, label: 'Gift Cards', icon: Gift },
    palette: { order: 70, label: 'Go to Gift Cards' },
  },
];
