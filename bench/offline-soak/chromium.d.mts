import type { Page } from '@playwright/test';
import type { PageDriver } from './soak.mjs';
export function chromiumDriver(page: Page, base: string, options?: { timeoutMs?: number }): PageDriver;
