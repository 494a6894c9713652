import { Settings } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';

export const routes: ScreenRoute[] = [
  {
    path: '/settings',
    label: 'Settings',
    load: () => import('./SettingsScreen').then((m) => ({ default: m.SettingsScreen })),
    sidebar: { order: 120, label: 'Settings', icon: Settings },
    palette: { order: 120, label: 'Settings' },
  },
];
