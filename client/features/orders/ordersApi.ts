import { api } from '../../api/catalogue';
import { unwrap } from '../../api/http';
import { PAGE_SIZE, readOrdersPage, type OrdersPage } from './summary';

export type StatusFilter = 'all' | 'pending' | 'preparing' | 'ready' | 'paid' | 'voided' | 'refunded';

export async function fetchOrdersPage(page: number, filter: StatusFilter, search: string): Promise<OrdersPage> {
  const params: Record<string, unknown> = { page, page_size: PAGE_SIZE };
  if (filter !== 'all') params.status = filter;
  if (search !== '') params.search = search;
  return readOrdersPage(await unwrap(api.getOrders(params)), page);
}

export const voidOrder = (id: string) => unwrap(api.voidOrder(id, { reason: 'Manager void' }));
export const reopenOrder = (id: string) => unwrap(api.reopenOrder(id));
