// Types for the soak's shared module, for the browser spec that imports it.
export interface Plan {
  seed: number;
  events: { kind: 'kill' | 'cut'; start: number; end: number; at: 'idle' | 'confirm'; delayMs: number; replayReload: boolean; offlineReload: number | null }[];
  sales: { n: number; lines: string[]; tender: 'cash' | 'card'; extraCash: number }[];
  drops: { before: number; amount: number }[];
  float: number;
}
export interface PageDriver {
  run(script: string, ...args: unknown[]): Promise<unknown>;
  runAsync(script: string, ...args: unknown[]): Promise<unknown>;
  click(xpath: string): Promise<void>;
  type(xpath: string, text: string): Promise<void>;
  navigate(route: string): Promise<void>;
  reload(): Promise<void>;
}
export interface Line {
  kill(): Promise<void>;
  restart(): Promise<void>;
  cut(): void;
  restore(): void;
}
export interface Rung {
  sales: { n: number; tender: string; cents: number }[];
  drops: { cents: number }[];
  floatCents: number;
  reloads: { midReplay: number; whileAway: number; missed: number };
  pinSignIns: number;
  drainMs: number;
}
export interface Pending {
  outbox: number;
  parked: number;
  stuck: string[];
}
export interface Rig {
  service: { kills: number; starts: number; origin: string };
  proxy: { port: number; cuts: number };
  line: Line;
  token: string;
  staffSession: string;
  apiOrigin: string;
  records(): Promise<unknown>;
  stop(): Promise<void>;
}
export interface Result {
  counts: Record<string, unknown>;
  problems: string[];
  lost: number;
  duplicated: number;
}
export function makePlan(options: {
  seed: number;
  sales: number;
  kills: number;
  cuts: number;
  replayReloads: number;
  offlineReloads?: number;
  dropEvery?: number;
}): Plan;
export function describePlan(plan: Plan): string;
export function ringUp(
  driver: PageDriver,
  line: Line,
  plan: Plan,
  options?: { log?: (line: string) => void; pin?: string; staffName?: string; stepTimeoutMs?: number; drainTimeoutMs?: number; onSale?: (count: number) => void | Promise<void> },
): Promise<{ rung: Rung; pending: Pending }>;
export function startRig(options: { binary: string; dataDir: string; allowedOrigin?: string }): Promise<Rig>;
export function tillStorage(rig: Rig, extraSettings?: Record<string, unknown>): Record<string, string>;
export const SEED_STORAGE: string;
export function compare(rung: Rung, records: unknown, pending: Pending): Result;
export function formatCounts(result: Result): string;
