// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { resolveImageUrl } from './images';

const BASE = 'https://files.halvo.test/';
const HOSTS = ['files.halvo.test', 'cdn.halvo.test:8443'];
const uuid = (version: string, variant: string) => `3f2b8c1e-9a4d-${version}abc-${variant}123-0123456789ab`;

describe('image address resolution', () => {
  it.each<[string, string | null | undefined, string | null]>([
    ['blank', '   ', null],
    ['missing', undefined, null],
    ['data address', 'data:image/png;base64,AAA', 'data:image/png;base64,AAA'],
    ['blob in capitals', 'BLOB:https://x/1', 'BLOB:https://x/1'],
    ['asset', 'asset://localhost/a.png', 'asset://localhost/a.png'],
    ['uuid v4 variant 8', uuid('4', '8'), `https://files.halvo.test/upload?id=${uuid('4', '8')}`],
    ['uuid v1 variant b, upper case', uuid('1', 'B').toUpperCase(), `https://files.halvo.test/upload?id=${uuid('1', 'B').toUpperCase()}`],
    ['uuid v5 variant a', uuid('5', 'a'), `https://files.halvo.test/upload?id=${uuid('5', 'a')}`],
    ['uuid v6 is not one', uuid('6', '8'), `https://files.halvo.test/upload?url=${uuid('6', '8')}`],
    ['uuid variant c is not one', uuid('4', 'c'), `https://files.halvo.test/upload?url=${uuid('4', 'c')}`],
    ['images/ prefix', 'images/p/1.png', 'https://files.halvo.test/images/p/1.png'],
    ['files/ prefix', 'files/a b.png', 'https://files.halvo.test/files/a b.png'],
    ['/files/ path', '/files/x.jpg', 'https://files.halvo.test/files/x.jpg'],
    ['/upload', '/upload', 'https://files.halvo.test/upload'],
    ['/upload query', '/upload?id=5', 'https://files.halvo.test/upload?id=5'],
    ['/uploads is not /upload', '/uploads/x', 'https://files.halvo.test/upload?url=%2Fuploads%2Fx'],
    ['own host file path', 'https://files.halvo.test/images/a.png?w=2', 'https://files.halvo.test/images/a.png?w=2'],
    ['own host with port', 'https://cdn.halvo.test:8443/upload?id=1', 'https://files.halvo.test/upload?id=1'],
    ['own host, other path', 'https://files.halvo.test/avatar/a.png', 'https://files.halvo.test/upload?url=https%3A%2F%2Ffiles.halvo.test%2Favatar%2Fa.png'],
    ['foreign host', 'https://img.example.com/files/a.png', 'https://files.halvo.test/upload?url=https%3A%2F%2Fimg.example.com%2Ffiles%2Fa.png'],
    ['bare name', 'photo.png', 'https://files.halvo.test/upload?url=photo.png'],
  ])('%s', (_, ref, expected) => {
    expect(resolveImageUrl(ref, BASE, HOSTS)).toBe(expected);
  });
});
