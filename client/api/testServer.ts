// A real HTTP server on loopback for the API client's tests: it records what arrives
// and answers with whatever the test queued for the path.
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { useServerConfig } from './serverConfig';

export interface Seen {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: IncomingMessage['headers'];
  body: unknown;
}

export interface Reply {
  status?: number;
  body?: unknown;
  raw?: string;
  contentType?: string;
  /** Close the connection without answering, like a service that dies mid-request. */
  drop?: boolean;
}

export interface TestServer {
  base: string;
  seen: Seen[];
  reply(path: string, reply: Reply): void;
  reset(): void;
  close(): Promise<void>;
}

export async function startTestServer(): Promise<TestServer> {
  const seen: Seen[] = [];
  const replies = new Map<string, Reply>();
  const server: Server = createServer((req, res) => {
    const cors = {
      'Access-Control-Allow-Origin': req.headers.origin ?? '*',
      'Access-Control-Allow-Credentials': 'true',
      'Access-Control-Allow-Headers': 'Authorization, Content-Type, Accept, Idempotency-Key, X-Staff-Session',
      'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE',
    };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors).end();
      return;
    }
    let data = '';
    req.on('data', (chunk) => (data += chunk));
    req.on('end', () => {
      const url = new URL(req.url ?? '/', 'http://127.0.0.1');
      let body: unknown = data;
      try {
        body = data ? JSON.parse(data) : undefined;
      } catch {
        // keep the raw text
      }
      seen.push({ method: req.method ?? '', path: url.pathname, query: Object.fromEntries(url.searchParams), headers: req.headers, body });
      const reply = replies.get(url.pathname) ?? { body: {} };
      if (reply.drop) {
        req.socket.destroy();
        return;
      }
      const text = reply.raw ?? (reply.body === undefined ? '' : JSON.stringify(reply.body));
      res.writeHead(reply.status ?? 200, { ...cors, 'Content-Type': reply.contentType ?? 'application/json' });
      res.end(text);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    base: `http://127.0.0.1:${port}/`,
    seen,
    reply: (path, reply) => replies.set(path, reply),
    reset: () => {
      seen.length = 0;
      replies.clear();
    },
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

/**
 * One loopback server for the enclosing file or describe block: emptied before each
 * test, with the client pointed at it as its self-hosted service.
 */
export function useSelfHostTestServer(): () => TestServer {
  let server: TestServer;
  beforeAll(async () => {
    server = await startTestServer();
  });
  afterAll(() => server.close());
  beforeEach(() => {
    server.reset();
    useServerConfig.setState({ mode: 'self_host', customApiUrl: server.base, authUrl: null, uploadUrl: null, configured: true });
  });
  return () => server;
}
