import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { browser } from './browser';
import { api } from './catalogue';
import { ApiError } from './errors';
import { unwrap } from './http';
import { SERVER_CONFIG_KEY } from './serverConfig';
import { startTestServer, type TestServer } from './testServer';

let server: TestServer;

beforeAll(async () => {
  server = await startTestServer();
});
afterAll(() => server.close());

beforeEach(() => {
  server.reset();
  localStorage.setItem(
    SERVER_CONFIG_KEY,
    JSON.stringify({ state: { mode: 'self_host', customApiUrl: `${server.base}api/`, authUrl: `${server.base}auth/`, uploadUrl: null, configured: true }, version: 0 }),
  );
});
afterEach(() => vi.restoreAllMocks());

const last = () => server.seen[server.seen.length - 1]!;

describe('HTTP client against a real server', () => {
  it('sends a three-part token as bearer and ignores any other form', async () => {
    document.cookie = `token=${encodeURIComponent('aa.bb.cc')}; path=/`;
    await unwrap(api.getBranches());
    expect(last().headers.authorization).toBe('Bearer aa.bb.cc');
    expect(last().path).toBe('/api/pos/locations');

    document.cookie = 'token=aa.bb; path=/';
    await unwrap(api.getBranches());
    expect(last().headers.authorization).toBeUndefined();
  });

  it('converts request bodies and query keys to snake_case and answers to camelCase', async () => {
    server.reply('/api/pos/orders', { body: { order_id: 9, held_orders: [{ table_id: 2, line_2: 'x' }] } });
    const answer = await unwrap(api.createOrder({ tableId: 4, items: [{ menuItemId: 1, unitPrice: 2 }] }, 'sale-1'));
    expect(last().body).toEqual({ table_id: 4, items: [{ menu_item_id: 1, unit_price: 2 }] });
    expect(last().headers['idempotency-key']).toBe('sale-1');
    expect(answer).toEqual({ orderId: 9, heldOrders: [{ tableId: 2, line_2: 'x' }] });

    await unwrap(api.getOrders({ pageSize: 20, page: 1 }));
    expect(last().query).toEqual({ page_size: '20', page: '1' });
  });

  it('reports failures as ApiError with the body message', async () => {
    server.reply('/api/pos/tables', { status: 409, body: { error: { detail: '  Table already has an order ' } } });
    const conflict = await unwrap(api.getTables()).catch((e: unknown) => e);
    expect(conflict).toBeInstanceOf(ApiError);
    expect(conflict).toMatchObject({ status: 409, code: 'CONFLICT', message: 'Table already has an order' });

    server.reply('/api/pos/combos', { status: 500, raw: '' });
    await expect(unwrap(api.getCombos())).rejects.toMatchObject({
      status: 500,
      code: 'SERVER_ERROR',
      message: 'Something went wrong on our end. Please try again.',
    });
  });

  it('on 401 deletes the token cookie and opens the sign-in page with ?redirect=pos', async () => {
    const assign = vi.spyOn(browser, 'assign').mockImplementation(() => {});
    document.cookie = 'token=aa.bb.cc; path=/';
    server.reply('/api/pos/settings', { status: 401, body: { message: 'expired' } });
    await expect(unwrap(api.getPOSSettings())).rejects.toMatchObject({ status: 401, code: 'UNAUTHORIZED' });
    expect(document.cookie).not.toContain('token=');
    expect(assign).toHaveBeenCalledWith(`${server.base}auth?redirect=pos`);
  });

  it('gives NETWORK_ERROR when nothing answers', async () => {
    localStorage.setItem(
      SERVER_CONFIG_KEY,
      JSON.stringify({ state: { mode: 'self_host', customApiUrl: 'http://127.0.0.1:9/', configured: true }, version: 0 }),
    );
    await expect(unwrap(api.getTables())).rejects.toMatchObject({ status: 0, code: 'NETWORK_ERROR' });
  });
});

describe('catalogue requests', () => {
  it.each<[string, () => Promise<unknown>, string, string, unknown, Record<string, string>?]>([
    ['createTerminal picks its keys', () => api.createTerminal({ name: 'R1', branchId: 3, deviceId: 'd', isActive: 'yes', extra: 1 }), 'POST', '/api/pos/terminals', { name: 'R1', branch_id: 3, device_id: 'd' }],
    ['updateTerminal keeps a boolean is_active', () => api.updateTerminal(5, { name: 'R', branch_id: 3, is_active: false }), 'PUT', '/api/pos/terminals/5', { name: 'R', branch_id: 3, is_active: false }],
    ['createTable maps name, floorId and capacity', () => api.createTable({ name: 'T1', floorId: 2, capacity: 4 }), 'POST', '/api/pos/tables', { label: 'T1', location_id: 2, seats: 4 }],
    ['reopenOrder sets pending', () => api.reopenOrder(12), 'PUT', '/api/pos/orders/12/status', { status: 'pending' }],
    ['sendToKitchen sends an empty object', () => api.sendToKitchen(12), 'POST', '/api/pos/orders/12/send-to-kitchen', {}],
    ['transferTable', () => api.transferTable(12, 7), 'POST', '/api/pos/orders/12/transfer-table', { new_table_id: 7 }],
    ['voidOrderItem', () => api.voidOrderItem(12, 99), 'DELETE', '/api/pos/orders/12/items/99', undefined],
    ['addOrderItems', () => api.addOrderItems(12, [{ menuItemId: 3, quantity: 1 }], 'k'), 'POST', '/api/pos/orders/12/items', { items: [{ menu_item_id: 3, quantity: 1 }] }],
    ['gift card balance by code', () => api.getGiftCardBalance('GC 1/2'), 'GET', '/api/pos/gift-cards/GC%201%2F2', undefined],
    ['updatePOSUser is a PATCH', () => api.updatePOSUser({ id: 3, canVoid: true }), 'PATCH', '/api/pos/users/update', { id: 3, can_void: true }],
    ['verifyPIN', () => api.verifyPIN(1, 2, '1234'), 'POST', '/api/pos/users/verify-pin', { location_id: 1, user_id: 2, pin: '1234' }],
    ['verifyPINForOneAction asks for a one-action session', () => api.verifyPINForOneAction(1, 2, '1234'), 'POST', '/api/pos/users/verify-pin', { location_id: 1, user_id: 2, pin: '1234', one_action: true }],
    ['setPIN', () => api.setPIN(2, 1, 'Ana', '1234'), 'POST', '/api/pos/users/set-pin', { user_id: 2, location_id: 1, name: 'Ana', pin: '1234' }],
    ['assignMemberToLocation fills the booleans', () => api.assignMemberToLocation({ userId: 4, location_id: 1, canViewReports: true }), 'POST', '/api/pos/access/assign', { user_id: 4, location_id: 1, can_manage_pos_users: false, can_manage_terminals: false, can_view_reports: true }],
    ['heartbeat', () => api.heartbeat(8), 'POST', '/api/pos/terminals/heartbeat', { terminal_id: 8 }],
    ['KDS orders of one station', () => api.getKDSOrders('grill'), 'GET', '/api/pos/kds/orders', undefined, { station: 'grill' }],
    ['KDS orders of all stations send no station', () => api.getKDSOrders('all'), 'GET', '/api/pos/kds/orders', undefined, {}],
    ['POS users without a location', () => api.getPOSUsers(), 'GET', '/api/pos/users', undefined, {}],
    ['stock by branch', () => api.getLowStock(3), 'GET', '/api/pos/stock/low-stock', undefined, { branch_id: '3' }],
  ])('%s', async (_, call, method, path, body, query) => {
    await unwrap(call() as never);
    expect(last().method).toBe(method);
    expect(last().path).toBe(path);
    expect(last().body).toEqual(body);
    if (query) expect(last().query).toEqual(query);
  });

  it('has all 90 operations', () => {
    expect(Object.keys(api)).toHaveLength(90);
  });
});

describe('unwrap', () => {
  it('converts a failure while awaiting into an ApiError', async () => {
    await expect(unwrap(Promise.reject(new Error('lost')))).rejects.toMatchObject({ code: 'UNKNOWN', message: 'lost' });
    await expect(unwrap({ data: 5 })).resolves.toBe(5);
  });
});
