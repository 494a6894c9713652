import { describe, expect, it } from 'vitest';
import { bearerToken, cookieDomains } from './cookies';

describe('token cookie deletion domains', () => {
  it.each([
    ['pos.halvo.app', 'halvo.app', [null, '.halvo.app']],
    ['halvo.app', '.halvo.app', [null, '.halvo.app']],
    ['POS.Halvo.App', 'halvo.app', [null, '.halvo.app']],
    ['nothalvo.app', 'halvo.app', [null]],
    ['shop.example.com', 'halvo.app', [null]],
    ['localhost', 'halvo.app', [null]],
    ['127.0.0.1', 'halvo.app', [null]],
    ['10.1.2.3', '', [null]],
    ['pos.halvo.app', '', [null]],
  ])('%s with shared domain "%s"', (host, shared, expected) => {
    expect(cookieDomains(host, shared)).toEqual(expected);
  });
});

describe('bearer token', () => {
  it.each([
    ['aa.bb.cc', 'aa.bb.cc'],
    [encodeURIComponent('a+b.c/d.e='), 'a+b.c/d.e='],
    ['aa.bb', null],
    ['aa.bb.cc.dd', null],
    ['opaque', null],
  ])('cookie %s gives %s', (cookie, expected) => {
    document.cookie = `token=${cookie}; path=/`;
    expect(bearerToken()).toBe(expected);
  });

  it('is absent without a cookie', () => {
    expect(bearerToken()).toBeNull();
  });
});
