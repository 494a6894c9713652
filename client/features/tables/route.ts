import { Table2 } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [
  {
    path: '/tables',
    label: 'Tables',
    feature: 'tables',
    load: placeholder('Tables'),
    sidebar: { order: 50, label: 'Tables', icon: Table2 },
    palette: { order: 40, label: 'Go to Tables' },
  },
];
