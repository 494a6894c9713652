import { Users } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [
  {
    path: '/customer-lookup',
    label: 'Customer Lookup',
    feature: 'customers',
    load: placeholder('Customer Lookup'),
    sidebar: { order: 70, label: 'Customers', icon: Users },
    palette: { order: 90, label: 'Customer Lookup' },
  },
];
