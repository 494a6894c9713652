import { Receipt } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';

export const routes: ScreenRoute[] = [
  {
    path: '/receipts',
    label: 'Receipts',
    load: () => import('./ReceiptHistoryScreen').then((m) => ({ default: m.ReceiptHistoryScreen })),
    sidebar: { order: 90, label: 'Receipts', icon: Receipt },
    palette: { order: 100, label: 'Receipts' },
  },
  { path: '/receipt', label: 'Receipt', load: () => import('./ReceiptScreen').then((m) => ({ default: m.ReceiptScreen })) },
];
