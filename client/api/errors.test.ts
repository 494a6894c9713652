// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ApiError, findMessage, toApiError } from './errors';

const httpError = (status: number, data?: unknown) => ({ isAxiosError: true, response: { status, data } });

describe('ApiError mapping', () => {
  it.each([
    [401, 'UNAUTHORIZED', 'Session expired. Please sign in again.'],
    [403, 'FORBIDDEN', 'You do not have permission to perform this action.'],
    [404, 'NOT_FOUND', 'The requested resource was not found.'],
    [409, 'CONFLICT', 'An unexpected error occurred.'],
    [422, 'VALIDATION', 'Please check your input and try again.'],
    [429, 'RATE_LIMITED', 'Too many requests. Please wait a moment.'],
    [500, 'SERVER_ERROR', 'Something went wrong on our end. Please try again.'],
    [503, 'SERVER_ERROR', 'Something went wrong on our end. Please try again.'],
    [400, 'UNKNOWN', 'An unexpected error occurred.'],
    [418, 'UNKNOWN', 'An unexpected error occurred.'],
  ])('status %i without a message gives %s', (status, code, message) => {
    const err = toApiError(httpError(status, ''));
    expect(err).toBeInstanceOf(ApiError);
    expect({ status: err.status, code: err.code, message: err.message }).toEqual({ status, code, message });
  });

  it.each([
    ['ECONNABORTED', 'TIMEOUT', 'Request timed out. Please try again.'],
    ['ETIMEDOUT', 'TIMEOUT', 'Request timed out. Please try again.'],
    ['ERR_NETWORK', 'NETWORK_ERROR', 'Unable to reach the server. Check your connection.'],
    [undefined, 'NETWORK_ERROR', 'Unable to reach the server. Check your connection.'],
  ])('no response with code %s gives %s', (code, expected, message) => {
    const err = toApiError({ isAxiosError: true, code, message: 'Network Error' });
    expect([err.status, err.code, err.message]).toEqual([0, expected, message]);
  });

  it.each([
    ['a text body', '  Table is taken  ', 'Table is taken'],
    ['a blank text body', '   ', 'An unexpected error occurred.'],
    ['message before error', { message: 'first', error: 'second' }, 'first'],
    ['error object with detail', { error: { detail: '  Order already paid ' } }, 'Order already paid'],
    ['blank message falls to detail', { message: ' ', detail: 'third' }, 'third'],
    ['nested message inside error', { error: { message: { detail: 'deep' } } }, 'deep'],
    ['non-text values are skipped', { message: 42, error: ['x'], detail: 'used' }, 'used'],
  ])('409 with %s', (_, body, message) => {
    const err = toApiError(httpError(409, body));
    expect(err.code).toBe('CONFLICT');
    expect(err.message).toBe(message);
  });

  it('turns other failures into UNKNOWN with their message, and passes ApiError-shaped values on', () => {
    expect(toApiError(new Error('boom'))).toMatchObject({ status: 0, code: 'UNKNOWN', message: 'boom' });
    expect(toApiError('plain text')).toMatchObject({ status: 0, code: 'UNKNOWN', message: 'plain text' });
    expect(toApiError(null)).toMatchObject({ status: 0, code: 'UNKNOWN', message: 'An unexpected error occurred.' });
    const shaped = { status: 409, code: 'CONFLICT', message: 'kept', extra: 1 };
    expect(toApiError(shaped)).toBe(shaped);
    const real = new ApiError(404, 'NOT_FOUND', 'gone');
    expect(toApiError(real)).toBe(real);
  });

  it('stops searching cyclic bodies', () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.error = cyclic;
    expect(findMessage(cyclic)).toBeUndefined();
  });
});
