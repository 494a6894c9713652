import { describe, expect, it, vi } from 'vitest';
import { toggledTheme, validTheme, type ThemeName } from './theme';

describe('themes', () => {
  it.each<[unknown, ThemeName]>([
    ['light', 'light'],
    ['aurora', 'aurora'],
    ['neon', 'dark'],
    ['LIGHT', 'dark'],
    [null, 'dark'],
  ])('%s is taken as %s', (input, expected) => expect(validTheme(input)).toBe(expected));

  it.each<[ThemeName, ThemeName]>([
    ['light', 'dark'],
    ['dark', 'light'],
    ['midnight', 'light'],
    ['slate', 'light'],
    ['aurora', 'light'],
  ])('toggle from %s gives %s', (from, to) => expect(toggledTheme(from)).toBe(to));

  it('restores an unknown stored theme as dark', async () => {
    localStorage.setItem('theme-store', JSON.stringify({ state: { theme: 'neon' }, version: 0 }));
    vi.resetModules();
    const { useTheme } = await import('./theme');
    expect(useTheme.getState().theme).toBe('dark');
    useTheme.getState().setTheme('midnight');
    useTheme.getState().toggle();
    expect(JSON.parse(localStorage.getItem('theme-store')!)).toEqual({ state: { theme: 'light', serviceTheme: null }, version: 0 });
  });

  it('lets the service theme win only when it changes', async () => {
    const { useTheme } = await import('./theme');
    useTheme.setState({ theme: 'dark', serviceTheme: null });
    useTheme.getState().applyServiceTheme('slate');
    useTheme.getState().toggle();
    useTheme.getState().applyServiceTheme('slate');
    expect(useTheme.getState().theme).toBe('light');
    useTheme.getState().applyServiceTheme('aurora');
    expect(useTheme.getState().theme).toBe('aurora');
    useTheme.getState().applyServiceTheme('neon');
    expect(useTheme.getState().theme).toBe('dark');
  });
});
