// A stand-in for the native shell's bridge (window.__NILK__) in Vitest, so
// that page modules run unchanged in Node: invoke() reaches handlers that a
// test installs per command name, and events can be sent to the page.
//
//   const shell = installFakeShell();
//   shell.handle('vault_read', ({ rel }) => files.get(rel) ?? null);
//   shell.emitToPage('vault-changed', ['notes/a.md']);
//
// Like the real shell, a handler's thrown Error reaches the page as its
// message text (a string, not an Error), and a name without a handler
// answers "Command <name> not found".
//
// The secrets plugin is there from the start: "protect" answers a reversible
// marked form (TEST_PROTECTION_PREFIX), so tests can tell protected values
// from plain ones; "unprotect" answers a value without the mark as it is and
// refuses a damaged one, as the native protection does.
import type { NativeEvent } from '../../page/platform/ipc';

export const TEST_PROTECTION_PREFIX = 'test-protected:v1:';

export type CommandHandler = (args: Record<string, unknown>, headers: Record<string, string>) => unknown;

export interface FakeShell {
  /** Answers `command` with the handler's result (awaited); answers the handler it replaces, to wrap or restore it. */
  handle(command: string, handler: CommandHandler): CommandHandler | undefined;
  /** Every call so far, in order. */
  readonly calls: { command: string; args: unknown }[];
  /** Delivers an event to the page's listeners of that name. */
  emitToPage(event: string, payload: unknown): void;
  /** Removes window.__NILK__ again. */
  uninstall(): void;
}

export function installFakeShell(): FakeShell {
  const handlers = new Map<string, CommandHandler>();
  const callbacks = new Map<number, (message: NativeEvent) => void>();
  const listeners = new Map<number, string>();
  const calls: { command: string; args: unknown }[] = [];
  let nextId = 1;
  let nextEventId = 1;

  handlers.set('plugin:secrets|protect', (args) => TEST_PROTECTION_PREFIX + Buffer.from(String(args.value), 'utf8').toString('hex'));
  handlers.set('plugin:secrets|unprotect', (args) => {
    const stored = String(args.value);
    if (!stored.startsWith(TEST_PROTECTION_PREFIX)) return stored;
    const hex = stored.slice(TEST_PROTECTION_PREFIX.length);
    if (!/^([0-9a-f]{2})*$/.test(hex)) throw new Error('protected value is damaged');
    return Buffer.from(hex, 'hex').toString('utf8');
  });
  handlers.set('plugin:event|listen', (args) => {
    listeners.set(args.handler as number, args.event as string);
    return args.handler;
  });
  handlers.set('plugin:event|unlisten', (args) => {
    listeners.delete(args.eventId as number);
    return null;
  });

  const emitToPage = (event: string, payload: unknown) => {
    for (const [id, name] of listeners) {
      if (name === event) callbacks.get(id)?.({ event, id: nextEventId++, payload });
    }
  };
  handlers.set('plugin:event|emit', (args) => {
    emitToPage(args.event as string, args.payload);
    return null;
  });

  const bridge = {
    async invoke(command: string, payload?: unknown, headers?: Record<string, string>): Promise<unknown> {
      calls.push({ command, args: payload });
      const handler = handlers.get(command);
      if (!handler) throw `Command ${command} not found`;
      try {
        return await handler((payload ?? {}) as Record<string, unknown>, headers ?? {});
      } catch (error) {
        throw error instanceof Error ? error.message : String(error);
      }
    },
    registerCallback(callback: (message: NativeEvent) => void): number {
      const id = nextId++;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback(id: number): void {
      callbacks.delete(id);
    },
  };

  const global = globalThis as { window?: { __NILK__?: unknown } };
  const createdWindow = global.window === undefined;
  if (createdWindow) global.window = {};
  global.window!.__NILK__ = bridge;

  return {
    handle(command, handler) {
      const previous = handlers.get(command);
      handlers.set(command, handler);
      return previous;
    },
    calls,
    emitToPage,
    uninstall() {
      if (createdWindow) delete global.window;
      else delete global.window!.__NILK__;
    },
  };
}
