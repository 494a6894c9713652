import axios, { type AxiosInstance, type AxiosRequestConfig } from 'axios';
import { browser } from './browser';
import { bearerToken, deleteTokenCookie } from './cookies';
import { ApiError, toApiError } from './errors';
import { camelKeys, isPlainObject, snakeKeys } from './keys';
import { apiBase, signInRedirectUrl } from './serverConfig';

/** Ends the platform sign-in: the cookie goes and the sign-in page opens. */
export function handleUnauthorized(): void {
  deleteTokenCookie();
  browser.assign(signInRedirectUrl());
}

export const STAFF_SESSION_HEADER = 'X-Staff-Session';

let staffSessionSource: () => string | null = () => null;
let staffSessionEnded: (session: string) => void = () => {};

/** The staff session a request sent now would carry. */
export const currentStaffSession = (): string | null => staffSessionSource();

/** Where the client reads the staff session it sends, and whom it tells when the service says one has ended. */
export function setStaffSessionSource(source: () => string | null, onEnded: (session: string) => void = () => {}): void {
  staffSessionSource = source;
  staffSessionEnded = onEnded;
}

// The service answers a refused staff session with 403 and one of its own sentences; these are the
// only 403s whose wording the till shows, so they get their own codes.
const STAFF_REFUSAL = /staff session|at the till/i;
const STAFF_ENDED = /staff session has ended/i;

function classifyStaffRefusal(error: ApiError, sent: string | null): ApiError {
  if (error.status !== 403 || !STAFF_REFUSAL.test(error.message)) return error;
  const ended = STAFF_ENDED.test(error.message);
  if (ended && sent) staffSessionEnded(sent);
  return new ApiError(403, ended ? 'STAFF_SESSION_ENDED' : 'STAFF_SESSION', error.message, error.cause);
}

/** The platform HTTP client of the `pos` app. */
function createClient(): AxiosInstance {
  // No timeout and no retry here: the query cache retries reads once.
  const client = axios.create({ headers: { Accept: 'application/json' } });

  client.interceptors.request.use((config) => {
    config.baseURL = apiBase();
    const token = bearerToken();
    if (token) config.headers.set('Authorization', `Bearer ${token}`);
    // A header the caller set (an approval's one-action session, an end-session) wins.
    const staffSession = staffSessionSource();
    if (staffSession && !config.headers.has(STAFF_SESSION_HEADER)) config.headers.set(STAFF_SESSION_HEADER, staffSession);
    if (Array.isArray(config.data) || isPlainObject(config.data)) config.data = snakeKeys(config.data);
    if (isPlainObject(config.params)) config.params = snakeKeys(config.params);
    return config;
  });

  client.interceptors.response.use(
    (response) => {
      if (Array.isArray(response.data) || isPlainObject(response.data)) response.data = camelKeys(response.data);
      return response;
    },
    (error: unknown) => {
      const response = axios.isAxiosError(error) ? error.response : undefined;
      if (response && (Array.isArray(response.data) || isPlainObject(response.data))) {
        response.data = camelKeys(response.data);
      }
      if (response?.status === 401) handleUnauthorized();
      const sent = axios.isAxiosError(error) ? error.config?.headers?.get(STAFF_SESSION_HEADER) : undefined;
      return Promise.reject(classifyStaffRefusal(toApiError(error), typeof sent === 'string' ? sent : null));
    },
  );
  return client;
}

export const http = createClient();

export type ApiResult<T> = { data: T; error?: undefined } | { data?: undefined; error: ApiError };

export type Method = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

export interface ApiRequest {
  method: Method;
  path: string;
  params?: Record<string, unknown>;
  body?: unknown;
  headers?: Record<string, string>;
  /** Give up after this long (ms) and report a time-out; none by default. */
  timeoutMs?: number;
}

export type RequestLayer = (request: ApiRequest, send: (request: ApiRequest) => Promise<ApiResult<unknown>>) => Promise<ApiResult<unknown>>;

/** Straight to the network, past any layer: the offline layer's own replays go this way. */
export async function send(request: ApiRequest): Promise<ApiResult<unknown>> {
  const config: AxiosRequestConfig = { method: request.method, url: request.path.replace(/^\//, ''), params: request.params };
  if (request.body !== undefined) config.data = request.body;
  if (request.headers) config.headers = { ...request.headers };
  if (request.timeoutMs) config.timeout = request.timeoutMs;
  try {
    const res = await http.request(config);
    return { data: res.data as unknown };
  } catch (err) {
    return { error: toApiError(err) };
  }
}

let layer: RequestLayer | null = null;

/** Puts a layer (the offline one) between the catalogue and the network. */
export function setRequestLayer(next: RequestLayer | null): void {
  layer = next;
}

let approvedSession: string | null = null;

/**
 * Runs `action` with `session` sent in place of the till's own on the first request the action
 * starts, and on no other: a manager's approval covers one action. The action must start its
 * request synchronously (every catalogue operation does).
 */
export function withStaffSession<T>(session: string, action: () => Promise<T>): Promise<T> {
  approvedSession = session;
  try {
    return action();
  } finally {
    approvedSession = null;
  }
}

let ambientKey: string | null = null;

/**
 * Runs `action` with `key` as the Idempotency-Key of the first request it starts (synchronously,
 * as every catalogue operation does): work replayed from a queue sends the same key every time.
 */
export function withIdempotencyKey<T>(key: string, action: () => Promise<T>): Promise<T> {
  ambientKey = key;
  try {
    return action();
  } finally {
    ambientKey = null;
  }
}

export function request<T = unknown>(req: ApiRequest): Promise<ApiResult<T>> {
  if (approvedSession !== null) {
    req = { ...req, headers: { ...req.headers, [STAFF_SESSION_HEADER]: approvedSession } };
    approvedSession = null;
  }
  if (ambientKey !== null) {
    req = { ...req, headers: { ...req.headers, 'Idempotency-Key': ambientKey } };
    ambientKey = null;
  }
  return (layer ? layer(req, send) : send(req)) as Promise<ApiResult<T>>;
}

/** The body of a result, or its ApiError thrown. */
export async function unwrap<T>(result: Promise<ApiResult<T>> | ApiResult<T>): Promise<T> {
  let settled: ApiResult<T>;
  try {
    settled = await result;
  } catch (err) {
    throw toApiError(err);
  }
  if (settled.error) throw settled.error;
  return settled.data as T;
}
