// Every REST operation the terminal knows. Paths are relative to the API base.
import { request, type ApiResult } from './http';

type Body = Record<string, unknown>;
type Id = string | number;
type Result = Promise<ApiResult<unknown>>;

const seg = (id: Id) => encodeURIComponent(String(id));
const get = (path: string, params?: Body): Result => request({ method: 'GET', path, params });
const post = (path: string, body: unknown = {}): Result => request({ method: 'POST', path, body });
// A create carries the caller's key, the same on every retry of the same sale, so the
// service can answer a repeat with the first result instead of creating twice.
const create = (path: string, body: unknown, idempotencyKey: string): Result =>
  request({ method: 'POST', path, body, headers: { 'Idempotency-Key': idempotencyKey } });
// A money write carries the key of the user's action when it has one, for the same reason.
const keyed = (path: string, body: unknown, idempotencyKey?: string): Result =>
  idempotencyKey ? create(path, body, idempotencyKey) : post(path, body);
const put = (path: string, body: unknown = {}): Result => request({ method: 'PUT', path, body });
const patch = (path: string, body: unknown = {}): Result => request({ method: 'PATCH', path, body });
const del = (path: string): Result => request({ method: 'DELETE', path });

function pick(source: Body, ...keys: string[]): unknown {
  for (const key of keys) if (source[key] !== undefined) return source[key];
  return undefined;
}

function terminalBody(data: Body): Body {
  const body: Body = { name: data.name, branch_id: pick(data, 'branch_id', 'branchId') };
  const deviceId = pick(data, 'device_id', 'deviceId');
  if (deviceId !== undefined) body.device_id = deviceId;
  const active = pick(data, 'is_active', 'isActive');
  if (typeof active === 'boolean') body.is_active = active;
  return body;
}

function tableBody(data: Body): Body {
  return {
    label: pick(data, 'label', 'name'),
    location_id: pick(data, 'location_id', 'locationId', 'floorId'),
    seats: pick(data, 'seats', 'capacity'),
  };
}

function stationParams(station?: string): Body | undefined {
  return station && station !== 'all' ? { station } : undefined;
}

export const api = {
  // Settings, locations and floors
  getPOSSettings: () => get('/pos/settings'),
  updatePOSSettings: (data: Body) => put('/pos/settings', data),
  getBranches: () => get('/pos/locations'),
  createBranch: (data: Body) => post('/pos/locations', data),
  updateBranch: (id: Id, data: Body) => put(`/pos/locations/${seg(id)}`, data),
  getFloors: (branchId: Id) => get('/pos/floors', { branch_id: branchId }),
  createFloor: (data: Body) => post('/pos/floors', data),
  updateFloor: (id: Id, data: Body) => put(`/pos/floors/${seg(id)}`, data),
  deleteFloor: (id: Id) => del(`/pos/floors/${seg(id)}`),

  // Terminals
  getTerminals: () => get('/pos/terminals'),
  createTerminal: (data: Body) => post('/pos/terminals', terminalBody(data)),
  updateTerminal: (id: Id, data: Body) => put(`/pos/terminals/${seg(id)}`, terminalBody(data)),
  heartbeat: (terminalId: Id) => post('/pos/terminals/heartbeat', { terminal_id: terminalId }),

  // Tables
  getTables: () => get('/pos/tables'),
  createTable: (data: Body) => post('/pos/tables', tableBody(data)),
  updateTable: (id: Id, data: Body) => put(`/pos/tables/${seg(id)}`, tableBody(data)),
  updateTableStatus: (id: Id, status: string) => put(`/pos/tables/${seg(id)}/status`, { status }),
  deleteTable: (id: Id) => del(`/pos/tables/${seg(id)}`),

  // Orders
  getOrders: (params: Body = {}) => get('/pos/orders', params),
  getOrder: (id: Id) => get(`/pos/orders/${seg(id)}`),
  createOrder: (order: Body, idempotencyKey: string) => create('/pos/orders', order, idempotencyKey),
  /** Lines added to an existing order (a resumed one); `items` as in createOrder. */
  addOrderItems: (id: Id, items: Body[], idempotencyKey: string, rungUpAt?: string) =>
    create(`/pos/orders/${seg(id)}/items`, rungUpAt ? { items, rung_up_at: rungUpAt } : { items }, idempotencyKey),
  updateOrderStatus: (id: Id, status: string) => put(`/pos/orders/${seg(id)}/status`, { status }),
  chargeOrder: (id: Id, data: Body, idempotencyKey?: string) => keyed(`/pos/orders/${seg(id)}/payment`, data, idempotencyKey),
  voidOrder: (id: Id, data: Body) => post(`/pos/orders/${seg(id)}/void`, data),
  refundOrder: (id: Id, data: Body) => post(`/pos/orders/${seg(id)}/refund`, data),
  reopenOrder: (id: Id) => put(`/pos/orders/${seg(id)}/status`, { status: 'pending' }),
  applyDiscount: (id: Id, data: Body) => post(`/pos/orders/${seg(id)}/discount`, data),
  splitOrder: (id: Id, data: Body, idempotencyKey?: string) => keyed(`/pos/orders/${seg(id)}/split`, data, idempotencyKey),
  holdOrder: (id: Id, data: Body = {}) => post(`/pos/orders/${seg(id)}/hold`, data),
  getHeldOrders: () => get('/pos/orders/held'),
  sendToKitchen: (id: Id) => post(`/pos/orders/${seg(id)}/send-to-kitchen`, {}),
  transferTable: (id: Id, newTableId: Id) => post(`/pos/orders/${seg(id)}/transfer-table`, { new_table_id: newTableId }),
  voidOrderItem: (id: Id, itemId: Id) => del(`/pos/orders/${seg(id)}/items/${seg(itemId)}`),

  // Catalogue
  getMenuItems: (params?: Body) => get('/pos/menu-items', params),
  updateMenuItem: (id: Id, data: Body) => put(`/pos/menu-items/${seg(id)}`, data),
  getModifiers: () => get('/pos/modifiers'),
  createModifier: (data: Body) => post('/pos/modifiers', data),
  updateModifier: (id: Id, data: Body) => put(`/pos/modifiers/${seg(id)}`, data),
  deleteModifier: (id: Id) => del(`/pos/modifiers/${seg(id)}`),
  getCombos: () => get('/pos/combos'),
  createCombo: (data: Body) => post('/pos/combos', data),
  updateCombo: (id: Id, data: Body) => put(`/pos/combos/${seg(id)}`, data),
  deleteCombo: (id: Id) => del(`/pos/combos/${seg(id)}`),

  // Register sessions and cash
  getSessions: () => get('/pos/sessions'),
  getCurrentSession: () => get('/pos/sessions/current'),
  openSession: (data: Body, idempotencyKey?: string) => keyed('/pos/sessions/open', data, idempotencyKey),
  closeSession: (id: Id, data: Body, idempotencyKey?: string) => keyed(`/pos/sessions/${seg(id)}/close`, data, idempotencyKey),
  getCashMovements: (sessionId: Id) => get('/pos/cash/movements', { session_id: sessionId }),
  cashDrop: (data: Body, idempotencyKey?: string) => keyed('/pos/cash/drop', data, idempotencyKey),
  cashPickup: (data: Body, idempotencyKey?: string) => keyed('/pos/cash/pickup', data, idempotencyKey),
  cashAdjust: (data: Body, idempotencyKey?: string) => keyed('/pos/cash/adjust', data, idempotencyKey),

  // Gift cards, kitchen, customers, receipts, reports
  getGiftCards: () => get('/pos/gift-cards'),
  createGiftCard: (data: Body) => post('/pos/gift-cards', data),
  redeemGiftCard: (id: Id, data: Body) => post(`/pos/gift-cards/${seg(id)}/redeem`, data),
  getGiftCardBalance: (code: Id) => get(`/pos/gift-cards/${seg(code)}`),
  getKDSOrders: (station?: string) => get('/pos/kds/orders', stationParams(station)),
  updateKDSItemStatus: (id: Id, status: string) => put(`/pos/kds/items/${seg(id)}`, { status }),
  searchCustomers: (q: string) => get('/pos/customers', { q }),
  createCustomer: (data: Body) => post('/pos/customers', data),
  getCustomer: (id: Id) => get(`/pos/customers/${seg(id)}`),
  getReceipts: (params?: Body) => get('/pos/receipts', params),
  /** The service's copy of an order's receipt, built from the order as the service keeps it. */
  createReceipt: (orderId: Id, idempotencyKey: string) => create('/pos/receipts', { order_id: orderId }, idempotencyKey),
  emailReceipt: (id: Id, email: string) => post(`/pos/receipts/${seg(id)}/email`, { email }),
  getDaySummary: (date?: string) => get('/pos/day-summary', date ? { date } : undefined),
  getAuditLog: (params?: Body) => get('/pos/audit', params),
  verifyManagerPin: (pin: string) => post('/pos/manager/verify', { pin }),

  // Loyalty
  getLoyaltyConfig: () => get('/pos/loyalty/config'),
  updateLoyaltyConfig: (data: Body) => put('/pos/loyalty/config', data),
  getLoyaltyBalance: (customerId: Id) => get('/pos/loyalty/balance', { customer_id: customerId }),
  earnLoyaltyPoints: (data: Body, idempotencyKey?: string) => keyed('/pos/loyalty/earn', data, idempotencyKey),
  redeemLoyaltyPoints: (data: Body) => post('/pos/loyalty/redeem', data),

  // Stock
  getBranchInventory: (branchId: Id) => get('/pos/stock/inventory', { branch_id: branchId }),
  getLowStock: (branchId: Id) => get('/pos/stock/low-stock', { branch_id: branchId }),
  receiveStock: (data: Body) => post('/pos/stock/receive', data),
  adjustStock: (data: Body) => post('/pos/stock/adjust', data),
  wasteStock: (data: Body) => post('/pos/stock/waste', data),
  transferStock: (data: Body) => post('/pos/stock/transfer', data),

  // Staff and location access
  getPOSUsers: (locationId?: Id | null) =>
    get('/pos/users', locationId !== undefined && locationId !== null && locationId !== '' ? { location_id: locationId } : undefined),
  createPOSUser: (data: Body) => post('/pos/users', data),
  updatePOSUser: (data: Body) => patch('/pos/users/update', data),
  deactivatePOSUser: (id: Id) => patch('/pos/users/deactivate', { id }),
  verifyPIN: (locationId: Id, userId: Id, pin: string) =>
    post('/pos/users/verify-pin', { location_id: locationId, user_id: userId, pin }),
  /** A PIN check for a manager's approval: its session is used up by the first action it allows. */
  verifyPINForOneAction: (locationId: Id, userId: Id, pin: string) =>
    post('/pos/users/verify-pin', { location_id: locationId, user_id: userId, pin, one_action: true }),
  endStaffSession: (session: string) =>
    request({ method: 'POST', path: '/pos/users/end-session', body: {}, headers: { 'X-Staff-Session': session } }),
  /** A first PIN; `accountPassword` approves one for a person with more than a cashier's rights. */
  setPIN: (userId: Id, locationId: Id, name: string, pin: string, accountPassword?: string) =>
    post('/pos/users/set-pin', {
      user_id: userId, location_id: locationId, name, pin,
      ...(accountPassword !== undefined ? { account_password: accountPassword } : {}),
    }),
  getMyLocations: () => get('/pos/access/my-locations'),
  getLocationRoster: (locationId: Id) => get('/pos/access/location-roster', { location_id: locationId }),
  assignMemberToLocation: (data: Body) =>
    post('/pos/access/assign', {
      user_id: pick(data, 'user_id', 'userId'),
      location_id: pick(data, 'location_id', 'locationId'),
      can_manage_pos_users: pick(data, 'can_manage_pos_users', 'canManagePosUsers') === true,
      can_manage_terminals: pick(data, 'can_manage_terminals', 'canManageTerminals') === true,
      can_view_reports: pick(data, 'can_view_reports', 'canViewReports') === true,
    }),
  removeMemberFromLocation: (id: Id) => post('/pos/access/remove', { id }),
};

export type Catalogue = typeof api;
