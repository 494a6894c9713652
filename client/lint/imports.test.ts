// @vitest-environment node
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { checkImports, importsOf } from './imports.mjs';

const here = dirname(fileURLToPath(import.meta.url));

describe('import rules', () => {
  it('flag every wrong-way import of the fixture tree, and nothing else', () => {
    expect(checkImports(join(here, 'fixture'))).toEqual([
      "api/http.ts:1: '../auth/user': api/ may not import auth/, which sits above it",
      "features/a/Screen.tsx:1: '../b': features/a may not import features/b; move what they share to a shared folder",
      "features/a/Screen.tsx:2: '../b/store': features/a may not import features/b; move what they share to a shared folder",
      "features/b/index.ts:1: '../a': features/b may not import features/a; move what they share to a shared folder",
      "layout/menu.ts:1: '../shell/app': layout/ is shared and may not import shell/",
      "shell/app.ts:2: '../features/a/Screen': shell/ mounts features/a through its route entry or index only",
      'folders import each other: features/a -> features/b -> features/a',
    ]);
  });

  it('hold for the client itself', () => {
    expect(checkImports(join(here, '..'))).toEqual([]);
  });

  it('read every form of import, but not commented ones', () => {
    const text = [
      "import a from './a';",
      "import type { B } from './b';",
      'import {\n  c,\n  d,\n} from "./c";',
      "export * from './e';",
      "import './f.css';",
      "const g = () => import('./g');",
      "// import h from './h';",
      "/* import i from './i'; */",
    ].join('\n');
    expect(importsOf(text).map((i) => i.specifier).sort()).toEqual(['./a', './b', './c', './e', './f.css', './g']);
  });
});
