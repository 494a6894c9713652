// Readers for the service's sign-in, roster and staff answers; every field has its accepted keys and a default.
import { readList } from '../api/envelopes';
import { ApiError } from '../api/errors';
import { toPositiveInt } from '../api/persist';
import type { Employee } from './employeeSession';

type Rec = Record<string, unknown>;
const isRecord = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);
const trimmedText = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');
const first = (r: Rec, ...keys: string[]): unknown => {
  for (const key of keys) if (r[key] !== undefined) return r[key];
  return undefined;
};
const finiteOr0 = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export const INVALID_EMPLOYEE = 'Employee login returned invalid employee data';

export class InvalidEmployeeError extends Error {
  constructor() {
    super(INVALID_EMPLOYEE);
    this.name = 'InvalidEmployeeError';
  }
}

/** A failure's own text when the client raised it, else the fallback: the service's wording is mostly not shown. */
export function clientMessage(err: unknown, fallback: string): string {
  if (err instanceof Error && err.name !== 'ApiError' && err.message.trim()) return err.message;
  // Except a refused staff session: its wording tells the person at the till what to do.
  if (err instanceof ApiError && (err.code === 'STAFF_SESSION' || err.code === 'STAFF_SESSION_ENDED')) return err.message;
  return fallback;
}

export interface RosterEntry {
  userId: number;
  name: string;
  hasPin: boolean;
  isManager: boolean;
  posRole: string;
}

export function readRoster(answer: unknown): RosterEntry[] {
  const out: RosterEntry[] = [];
  for (const raw of readList(answer, ['roster'])) {
    if (!isRecord(raw)) continue;
    const userId = toPositiveInt(first(raw, 'userId', 'user_id'));
    const name = trimmedText(raw.name);
    if (userId === null || !name) continue;
    const role = first(raw, 'posRole', 'pos_role');
    out.push({
      userId,
      name,
      hasPin: first(raw, 'hasPin', 'has_pin') === true,
      isManager: first(raw, 'isManager', 'is_manager', 'canManagePosUsers', 'can_manage_pos_users') === true,
      posRole: role === undefined || role === null ? '' : String(role),
    });
  }
  return out;
}

/** The employee of a PIN verification answer; throws the invalid-employee error without an id or a name. */
export function readEmployee(answer: unknown): Employee {
  if (!isRecord(answer)) throw new InvalidEmployeeError();
  const id = toPositiveInt(first(answer, 'userId', 'user_id'));
  const name = [answer.displayName, answer.display_name, answer.name].map(trimmedText).find(Boolean) ?? '';
  if (id === null || !name) throw new InvalidEmployeeError();
  const posUserId = toPositiveInt(first(answer, 'posUserId', 'pos_user_id'));
  const flag = (camel: string, snake: string) => first(answer, camel, snake) === true;
  return {
    id: String(id),
    posUserId: posUserId === null ? '0' : String(posUserId),
    locationId: finiteOr0(first(answer, 'locationId', 'location_id')),
    name,
    role: trimmedText(answer.role) || 'cashier',
    capabilities: {
      canVoid: flag('canVoid', 'can_void'),
      canRefund: flag('canRefund', 'can_refund'),
      canOpenDrawer: flag('canOpenDrawer', 'can_open_drawer'),
      canApplyDiscount: flag('canApplyDiscount', 'can_apply_discount'),
      maxDiscountPct: finiteOr0(first(answer, 'maxDiscountPct', 'max_discount_pct')),
    },
  };
}

/** The staff session a PIN check opened, or null when the answer names none. */
export function readStaffSession(answer: unknown): string | null {
  if (!isRecord(answer)) return null;
  const id = trimmedText(first(answer, 'staffSession', 'staff_session'));
  return id || null;
}

export const STAFF_ROLES = ['manager', 'cashier', 'server', 'bartender', 'kitchen'] as const;
export type StaffRole = (typeof STAFF_ROLES)[number];

export interface PosUser {
  id: number;
  name: string;
  role: StaffRole;
  isActive: boolean;
  maxDiscountPct: number;
  canVoid: boolean;
  canRefund: boolean;
  canOpenDrawer: boolean;
  canApplyDiscount: boolean;
}

export function readPosUsers(answer: unknown): PosUser[] {
  const out: PosUser[] = [];
  for (const raw of readList(answer, ['users'])) {
    if (!isRecord(raw)) continue;
    const id = toPositiveInt(raw.id);
    const name = trimmedText(raw.name);
    if (id === null || !name) continue;
    const role = (STAFF_ROLES as readonly unknown[]).includes(raw.role) ? (raw.role as StaffRole) : 'cashier';
    const pct = first(raw, 'maxDiscountPct', 'max_discount_pct');
    const flag = (camel: string, snake: string) => first(raw, camel, snake) === true;
    out.push({
      id,
      name,
      role,
      isActive: first(raw, 'isActive', 'is_active') !== false,
      maxDiscountPct: typeof pct === 'number' && !Number.isNaN(pct) ? pct : 0,
      canVoid: flag('canVoid', 'can_void'),
      canRefund: flag('canRefund', 'can_refund'),
      canOpenDrawer: flag('canOpenDrawer', 'can_open_drawer'),
      canApplyDiscount: flag('canApplyDiscount', 'can_apply_discount'),
    });
  }
  return out;
}

export interface PickerLocation {
  id: number;
  name: string;
  address: string;
  phone: string;
}

export function readLocations(answer: unknown): PickerLocation[] {
  const out: PickerLocation[] = [];
  for (const raw of readList(answer, ['locations'])) {
    if (!isRecord(raw)) continue;
    const id = toPositiveInt(first(raw, 'id', 'locationId', 'location_id'));
    if (id === null) continue;
    out.push({ id, name: trimmedText(raw.name), address: trimmedText(raw.address), phone: trimmedText(raw.phone) });
  }
  return out;
}

/** Both lists, the first occurrence of an id winning. */
export function mergeLocations(...lists: PickerLocation[][]): PickerLocation[] {
  const seen = new Set<number>();
  const out: PickerLocation[] = [];
  for (const list of lists)
    for (const location of list) {
      if (seen.has(location.id)) continue;
      seen.add(location.id);
      out.push(location);
    }
  return out;
}

export interface PickerTerminal {
  id: number;
  name: string;
  type: string;
}

/** The terminals of one location; inactive ones included. */
export function readTerminals(answer: unknown, locationId: number): PickerTerminal[] {
  const list = Array.isArray(answer) ? answer : isRecord(answer) && Array.isArray(answer.terminals) ? answer.terminals : [];
  const out: PickerTerminal[] = [];
  for (const raw of list) {
    if (!isRecord(raw)) continue;
    const id = toPositiveInt(raw.id);
    if (id === null) continue;
    if (toPositiveInt(first(raw, 'branchId', 'branch_id')) !== locationId) continue;
    out.push({ id, name: trimmedText(raw.name), type: trimmedText(raw.type) || 'pos' });
  }
  return out;
}

function firstPositive(sources: unknown[]): number | null {
  for (const value of sources) {
    const id = toPositiveInt(value);
    if (id !== null) return id;
  }
  return null;
}

export function createdLocationId(answer: unknown): number | null {
  if (!isRecord(answer)) return null;
  const keys = ['location_id', 'locationId', 'id'];
  const data = isRecord(answer.data) ? answer.data : {};
  return firstPositive([...keys.map((k) => answer[k]), ...keys.map((k) => data[k])]);
}

export function createdTerminalId(answer: unknown): number | null {
  if (!isRecord(answer)) return null;
  const terminal = isRecord(answer.terminal) ? answer.terminal : {};
  const data = isRecord(answer.data) ? answer.data : {};
  return firstPositive([
    answer.id, answer.terminalId, answer.terminal_id, terminal.id, data.id, data.terminalId, data.terminal_id,
  ]);
}
