import { Settings } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [
  {
    path: '/settings',
    label: 'Settings',
    load: placeholder('Settings'),
    sidebar: { order: 120, label: 'Settings', icon: Settings },
    palette: { order: 120, label: 'Settings' },
  },
];
