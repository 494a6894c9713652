export declare const SHARED: string[];
export declare function importsOf(text: string): { specifier: string; line: number }[];
export declare function checkImports(root: string): string[];
