import { api } from '../../api/catalogue';
import { unwrap, type ApiResult } from '../../api/http';
import { runApproved, type Approval } from '../../auth/approval';
import { PAGE_SIZE, readOrdersPage, type OrdersPage } from '../../sale/orders';

export type StatusFilter = 'all' | 'pending' | 'preparing' | 'ready' | 'paid' | 'voided' | 'refunded';

export async function fetchOrdersPage(page: number, filter: StatusFilter, search: string): Promise<OrdersPage> {
  const params: Record<string, unknown> = { page, page_size: PAGE_SIZE };
  if (filter !== 'all') params.status = filter;
  if (search !== '') params.search = search;
  return readOrdersPage(await unwrap(api.getOrders(params)), page);
}

// With an approval the one request goes under the manager's one-action session.
const asApproved = <T,>(approval: Approval | undefined, call: () => Promise<ApiResult<T>>) => unwrap(approval ? runApproved(approval, call) : call());

export const voidOrder = (id: string, approval?: Approval) => asApproved(approval, () => api.voidOrder(id, { reason: 'Manager void' }));
export const reopenOrder = (id: string, approval?: Approval) => asApproved(approval, () => api.reopenOrder(id));
