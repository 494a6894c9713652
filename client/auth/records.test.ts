import { beforeEach, describe, expect, it } from 'vitest';
import { useSelfHostTestServer } from '../api/testServer';
import { useEmployeeSession } from './employeeSession';
import { useTerminalContext } from './terminalContext';
import { normaliseBusiness, useUser } from './user';
import {
  createdLocationId,
  createdTerminalId,
  INVALID_EMPLOYEE,
  mergeLocations,
  readEmployee,
  readLocations,
  readPosUsers,
  readRoster,
  readTerminals,
} from './records';
import { authenticatePin } from './session';

const noCaps = { canVoid: false, canRefund: false, canOpenDrawer: false, canApplyDiscount: false, maxDiscountPct: 0 };

describe('roster entries', () => {
  it.each([
    ['snake keys, numeric text id cut', { user_id: '7.9', name: ' Ana ', has_pin: true, is_manager: true, pos_role: 'manager' },
      { userId: 7, name: 'Ana', hasPin: true, isManager: true, posRole: 'manager' }],
    ['has_pin only for true, manager from can_manage_pos_users, role as text', { userId: 3, name: 'Bo', hasPin: 'yes', canManagePosUsers: true, pos_role: 4 },
      { userId: 3, name: 'Bo', hasPin: false, isManager: true, posRole: '4' }],
    ['missing role is empty', { userId: 2, name: 'Cy' }, { userId: 2, name: 'Cy', hasPin: false, isManager: false, posRole: '' }],
  ])('%s', (_, raw, entry) => {
    expect(readRoster({ roster: [raw] })).toEqual([entry]);
  });

  it('drops entries without a valid id or name, and reads a bare list', () => {
    const bad = [{ userId: 0, name: 'A' }, { userId: 'x', name: 'B' }, { userId: 4, name: '  ' }, { userId: -1, name: 'C' }, null, 'D'];
    expect(readRoster([...bad, { userId: 5, name: 'E' }]).map((e) => e.userId)).toEqual([5]);
    expect(readRoster({})).toEqual([]);
  });
});

describe('Employee from the PIN verification answer', () => {
  it.each([
    ['fractional user id gives its integer part; posUserId absent gives "0"; role missing gives cashier',
      { userId: 12.8, name: 'Ana Lee' },
      { id: '12', posUserId: '0', locationId: 0, name: 'Ana Lee', role: 'cashier', capabilities: noCaps }],
    ['snake keys, display name first, blank role, non-numeric maxDiscountPct',
      { user_id: '4', pos_user_id: '9', location_id: 3, display_name: ' Bo ', name: 'Other', role: '  ', max_discount_pct: '15', can_void: true, can_refund: 'true' },
      { id: '4', posUserId: '9', locationId: 3, name: 'Bo', role: 'cashier', capabilities: { ...noCaps, canVoid: true } }],
    ['all capabilities, trimmed role, finite percentage',
      { userId: 1, displayName: 'Max', role: ' manager ', locationId: 'x', canVoid: true, canRefund: true, canOpenDrawer: true, canApplyDiscount: true, maxDiscountPct: 25 },
      { id: '1', posUserId: '0', locationId: 0, name: 'Max', role: 'manager', capabilities: { canVoid: true, canRefund: true, canOpenDrawer: true, canApplyDiscount: true, maxDiscountPct: 25 } }],
  ])('%s', (_, answer, employee) => {
    expect(readEmployee(answer)).toEqual(employee);
  });

  it.each([
    ['no name', { userId: 3 }],
    ['blank names', { userId: 3, displayName: ' ', name: '' }],
    ['no id', { name: 'Ana' }],
    ['zero id', { userId: 0, name: 'Ana' }],
    ['a list', [{ userId: 3, name: 'Ana' }]],
    ['text', 'ok'],
  ])('rejects %s with the invalid-employee text', (_, answer) => {
    expect(() => readEmployee(answer)).toThrow(INVALID_EMPLOYEE);
  });
});

describe('POS users of the staff screen', () => {
  it.each([
    ['unknown role becomes cashier; active unless false; percentage from snake key',
      { id: '5', name: ' Ana ', role: 'owner', is_active: 0, max_discount_pct: 12.5, can_void: true },
      { id: 5, name: 'Ana', role: 'cashier', isActive: true, maxDiscountPct: 12.5, canVoid: true, canRefund: false, canOpenDrawer: false, canApplyDiscount: false }],
    ['inactive, kitchen, non-numeric percentage',
      { id: 6, name: 'Bo', role: 'kitchen', isActive: false, maxDiscountPct: '10', canRefund: 1 },
      { id: 6, name: 'Bo', role: 'kitchen', isActive: false, maxDiscountPct: 0, canVoid: false, canRefund: false, canOpenDrawer: false, canApplyDiscount: false }],
  ])('%s', (_, raw, user) => {
    expect(readPosUsers({ users: [raw] })).toEqual([user]);
  });

  it('drops members without an id or a name', () => {
    expect(readPosUsers([{ id: 0, name: 'A' }, { id: 2, name: ' ' }, { name: 'C' }, { id: 3, name: 'D' }]).map((u) => u.id)).toEqual([3]);
  });
});

describe('picker answers', () => {
  it('merges my locations first, keeping the first occurrence of an id', () => {
    const mine = readLocations({ locations: [{ location_id: 2, name: 'Mine', address: ' 1 St ' }] });
    const all = readLocations([{ id: 2, name: 'Dup' }, { locationId: '3', name: 'Other', phone: '555' }, { id: 'x', name: 'Bad' }]);
    expect(mergeLocations(mine, all)).toEqual([
      { id: 2, name: 'Mine', address: '1 St', phone: '' },
      { id: 3, name: 'Other', address: '', phone: '555' },
    ]);
  });

  it('offers only the terminals of the chosen location, inactive ones too, type defaulting to pos', () => {
    const answer = {
      terminals: [
        { id: 1, name: 'Front', branchId: 2, type: 'kiosk', isActive: false },
        { id: 2, name: 'Elsewhere', branch_id: 3 },
        { id: 3, name: 'Back', branch_id: '2' },
        { id: 0, name: 'No id', branchId: 2 },
        { id: 4, name: 'No branch' },
      ],
    };
    expect(readTerminals(answer, 2)).toEqual([
      { id: 1, name: 'Front', type: 'kiosk' },
      { id: 3, name: 'Back', type: 'pos' },
    ]);
    expect(readTerminals([{ id: 9, name: 'Bare', branchId: 2 }], 2)).toHaveLength(1);
  });

  it.each([
    [{ location_id: 4, id: 9 }, 4],
    [{ id: 0, data: { locationId: '6' } }, 6],
    [{ data: { id: 7 } }, 7],
    [{ id: -1 }, null],
    ['nope', null],
  ])('created location id of %j is %j', (answer, id) => {
    expect(createdLocationId(answer)).toBe(id);
  });

  it.each([
    [{ id: 3, terminalId: 9 }, 3],
    [{ terminal_id: 5 }, 5],
    [{ terminal: { id: 6 } }, 6],
    [{ data: { terminal_id: '8' } }, 8],
    [{ ok: true }, null],
  ])('created terminal id of %j is %j', (answer, id) => {
    expect(createdTerminalId(answer)).toBe(id);
  });
});

describe('business normalisation', () => {
  it.each([
    ['name falls back to siteName; logo from either spelling', { siteName: 'Cafe', logo_url: ' l.png ', id: 4.5 },
      { siteName: 'Cafe', site_name: 'Cafe', name: 'Cafe', logoUrl: 'l.png', logo_url: 'l.png', id: '4' }],
    ['each site name keeps its own spelling first', { name: 'Shop', site_name: 'Shop Site', contactPhone: '1', timezone: ' UTC ' },
      { name: 'Shop', siteName: 'Shop Site', site_name: 'Shop Site', contactPhone: '1', contact_phone: '1', timezone: 'UTC' }],
    ['blank texts are absent', { name: 'X', address: '  ', currency: '', id: 'abc' }, { name: 'X', siteName: 'X', site_name: 'X' }],
  ])('%s', (_, raw, business) => {
    expect(normaliseBusiness(raw)).toEqual(business);
  });
});

describe('terminal context', () => {
  it.each([
    [3, 4, { locationId: 3, terminalId: 4 }],
    ['3.9', 4.2, { locationId: 3, terminalId: 4 }],
    [3, 0, { locationId: null, terminalId: null }],
    [null, 4, { locationId: null, terminalId: null }],
    ['x', '5', { locationId: null, terminalId: null }],
  ])('setting (%j, %j)', (location, terminal, expected) => {
    useTerminalContext.getState().setContext(1, 1);
    useTerminalContext.getState().setContext(location, terminal);
    expect(useTerminalContext.getState()).toMatchObject(expected);
  });

  it('clearing unbinds both', () => {
    useTerminalContext.getState().setContext(1, 2);
    useTerminalContext.getState().clear();
    expect(useTerminalContext.getState()).toMatchObject({ locationId: null, terminalId: null });
  });
});

describe('authenticatePin', () => {
  const service = useSelfHostTestServer();
  beforeEach(() => {
    useEmployeeSession.setState({ employee: null, isActive: false, loading: false, error: null });
  });

  it('sends the trimmed PIN and activates the session', async () => {
    service().reply('/pos/users/verify-pin', { body: { user_id: 7, pos_user_id: 2, location_id: 3, display_name: 'Ana', role: 'manager', can_void: true } });
    await authenticatePin(3, 7, ' 1234 ');
    expect(service().seen[0]?.body).toEqual({ location_id: 3, user_id: 7, pin: '1234' });
    expect(useEmployeeSession.getState()).toMatchObject({ isActive: true, loading: false, error: null, employee: { id: '7', role: 'manager' } });
  });

  it.each([
    ['a wrong PIN', { status: 403, body: { message: 'Nope' } }, 'Incorrect PIN'],
    ['a locked person', { status: 429, body: { message: 'Too many incorrect PINs.' } }, 'Incorrect PIN'],
    ['an answer without a name', { body: { user_id: 7 } }, INVALID_EMPLOYEE],
  ])('%s ends any session with its error', async (_, reply, message) => {
    useEmployeeSession.setState({ employee: readEmployee({ userId: 1, name: 'Old' }), isActive: true });
    service().reply('/pos/users/verify-pin', reply);
    await expect(authenticatePin(3, 7, '1111')).rejects.toThrow(message);
    expect(useEmployeeSession.getState()).toMatchObject({ employee: null, isActive: false, loading: false, error: message });
  });

  it('a blank PIN asks for one without calling the service', async () => {
    await expect(authenticatePin(3, 7, '   ')).rejects.toThrow('Enter your employee PIN');
    expect(useEmployeeSession.getState().error).toBe('Enter your employee PIN');
    expect(service().seen).toHaveLength(0);
  });
});

describe('account load', () => {
  const service = useSelfHostTestServer();
  beforeEach(() => {
    useUser.setState({ role: 'admin', userId: '3', token: 'a.b.c', visits: [1], businessProfile: null, isAuthenticated: false, error: null });
  });

  it('reads the user, the business and the ids, keeping what the answer lacks', async () => {
    service().reply('/business/me', { body: { id: 9.5, role: 'owner', site_name: 'Corner', visits: 'no' } });
    await useUser.getState().loadAccount();
    expect(useUser.getState()).toMatchObject({
      role: 'owner', userId: '9', token: 'a.b.c', visits: [1], isAuthenticated: true, loading: false,
      businessProfile: { name: 'Corner', siteName: 'Corner', id: '9' },
    });
  });

  it.each([
    [{ status: 503, body: { message: 'Down for upkeep' } }, 'Down for upkeep'],
    [{ status: 500, raw: '' }, 'Failed to restore session'],
  ])('a failure sets the answer\'s message or the fixed text', async (reply, message) => {
    service().reply('/business/me', reply);
    await expect(useUser.getState().loadAccount()).rejects.toBeTruthy();
    expect(useUser.getState()).toMatchObject({ loading: false, error: message, isAuthenticated: false });
  });
});
