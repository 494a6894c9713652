// What a screen tells the shell about itself, and the sidebar, palette and page
// labels derived from those entries. Layout knows the shape, never the screens.
import type { LucideIcon } from 'lucide-react';
import { createContext, useContext, type ComponentType } from 'react';
import type { BusinessProfile, FeatureKey, Features } from '../config/settings';

type Label = string | ((profile: BusinessProfile) => string);

export interface KeyBinding {
  key: 'Enter' | 'F2' | 'F3';
  /** The path to go to, or null to let the key pass. */
  target(): string | null;
}

export interface ScreenRoute {
  path: string;
  /** The page label the shell reports for this screen. */
  label: string;
  feature?: FeatureKey;
  load(): Promise<{ default: ComponentType }>;
  /** Place and text in the quick-access sidebar; lower orders come first. */
  sidebar?: { order: number; label: Label; icon: LucideIcon };
  palette?: { order: number; label: Label };
  keys?: KeyBinding[];
}

export interface NavEntry {
  path: string;
  label: string;
  feature?: FeatureKey;
  icon?: LucideIcon;
}

const text = (label: Label, profile: BusinessProfile) => (typeof label === 'function' ? label(profile) : label);
const allowed = (features: Features) => (e: { feature?: FeatureKey }) => !e.feature || features[e.feature];

export function sidebarEntries(routes: readonly ScreenRoute[], profile: BusinessProfile, features: Features): NavEntry[] {
  return routes
    .filter((r) => r.sidebar)
    .sort((a, b) => a.sidebar!.order - b.sidebar!.order)
    .filter(allowed(features))
    .map((r) => ({ path: r.path, label: text(r.sidebar!.label, profile), feature: r.feature, icon: r.sidebar!.icon }));
}

export function paletteEntries(routes: readonly ScreenRoute[], profile: BusinessProfile, features: Features): NavEntry[] {
  return routes
    .filter((r) => r.palette)
    .sort((a, b) => a.palette!.order - b.palette!.order)
    .filter(allowed(features))
    .map((r) => ({ path: r.path, label: text(r.palette!.label, profile), feature: r.feature }));
}

export function filterEntries(entries: NavEntry[], query: string): NavEntry[] {
  const q = query.trim().toLowerCase();
  return q ? entries.filter((e) => e.label.toLowerCase().includes(q)) : entries;
}

/** `/` is current only on itself; other entries also on any path below them. */
export function isCurrent(entryPath: string, pathname: string): boolean {
  if (entryPath === '/') return pathname === '/';
  return pathname === entryPath || pathname.startsWith(`${entryPath}/`);
}

/** The page label of a path: that of the longest listed path it equals or lies below. */
export function pageLabel(routes: readonly ScreenRoute[], pathname: string): string | undefined {
  const path = pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
  let best: { prefix: string; label: string } | undefined;
  for (const r of routes) {
    const prefix = r.path.replace(/\/:[^/]+$/, '');
    const hit = prefix === '/' ? path === '/' : path === prefix || path.startsWith(`${prefix}/`);
    if (hit && (!best || prefix.length > best.prefix.length)) best = { prefix, label: r.label };
  }
  return best?.label;
}

// The shell provides the screens' entries; the sidebar and palette read them here.
export const ScreenRoutes = createContext<readonly ScreenRoute[]>([]);
export const useScreenRoutes = () => useContext(ScreenRoutes);
