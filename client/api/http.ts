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

/** The platform HTTP client of the `pos` app. */
function createClient(): AxiosInstance {
  // No timeout and no retry here: the query cache retries reads once.
  const client = axios.create({ headers: { Accept: 'application/json' } });

  client.interceptors.request.use((config) => {
    config.baseURL = apiBase();
    const token = bearerToken();
    if (token) config.headers.set('Authorization', `Bearer ${token}`);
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
      return Promise.reject(toApiError(error));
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
}

export type RequestLayer = (request: ApiRequest, send: (request: ApiRequest) => Promise<ApiResult<unknown>>) => Promise<ApiResult<unknown>>;

async function send(request: ApiRequest): Promise<ApiResult<unknown>> {
  const config: AxiosRequestConfig = { method: request.method, url: request.path.replace(/^\//, ''), params: request.params };
  if (request.body !== undefined) config.data = request.body;
  if (request.headers) config.headers = { ...request.headers };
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

export function request<T = unknown>(req: ApiRequest): Promise<ApiResult<T>> {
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
