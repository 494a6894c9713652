import { Receipt } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [
  {
    path: '/receipts',
    label: 'Receipts',
    load: placeholder('Receipt History'),
    sidebar: { order: 90, label: 'Receipts', icon: Receipt },
    palette: { order: 100, label: 'Receipts' },
  },
  { path: '/receipt', label: 'Receipt', load: placeholder('Receipt', 'bare') },
];
