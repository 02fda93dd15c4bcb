// The boot order and how a failure ends the vault chain.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { nextTask } from '../platform/frames';
import { boot, VAULT_CHAIN_FAILURE, type BootPlan } from './boot';

vi.mock('../platform/frames', async (actual) => ({ ...(await actual<typeof import('../platform/frames')>()), nextTask: vi.fn() }));

function plan(failing: string[] = []) {
  const log: string[] = [];
  const step = (name: string) => async () => {
    log.push(name);
    await Promise.resolve();
    if (failing.includes(name)) throw `${name} failed`;
  };
  const bootPlan: BootPlan = {
    applyStoredTheme: () => log.push('theme'),
    settle: [step('loadVaultRoot')],
    beforeRender: [step('resetDerivedTables'), step('clearVaultResetFlag')],
    render: () => log.push('render'),
    firstScreenDrawn: async () => log.push('drawn'),
    background: [step('initialVaultExport'), step('gatherVaultChanges'), step('reconcileVault'), step('startVaultWatcher'), step('startSync')],
  };
  return { log, bootPlan };
}

describe('boot', () => {
  beforeEach(() => {
    vi.mocked(nextTask).mockImplementation(async () => undefined);
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  test('the render waits for a task of its own once the head has answered', async () => {
    const { log, bootPlan } = plan();
    let startTask!: () => void;
    vi.mocked(nextTask).mockImplementation(() => new Promise<void>((resolve) => (startTask = resolve)));
    const booted = boot(bootPlan);
    await vi.waitFor(() => expect(nextTask).toHaveBeenCalled());
    expect(log.at(-1)).toBe('clearVaultResetFlag');
    await new Promise((wait) => setTimeout(wait, 20));
    expect(log).not.toContain('render');
    startTask();
    await booted;
    expect(log).toContain('render');
  });

  test('runs every step in the fixed order, the reset before the first render', async () => {
    const { log, bootPlan } = plan();
    await boot(bootPlan);
    expect(log).toEqual([
      'theme',
      'loadVaultRoot',
      'resetDerivedTables',
      'clearVaultResetFlag',
      'render',
      'drawn',
      'initialVaultExport',
      'gatherVaultChanges',
      'reconcileVault',
      'startVaultWatcher',
      'startSync',
    ]);
  });

  test('the background chain waits until the first screen has drawn', async () => {
    const { log, bootPlan } = plan();
    let draw!: () => void;
    const booted = boot({ ...bootPlan, firstScreenDrawn: () => new Promise<void>((resolve) => (draw = resolve)) });
    await vi.waitFor(() => expect(log).toContain('render'));
    await new Promise((wait) => setTimeout(wait, 20));
    expect(log.at(-1)).toBe('render');
    draw();
    await booted;
    expect(log.slice(-5)).toEqual(['initialVaultExport', 'gatherVaultChanges', 'reconcileVault', 'startVaultWatcher', 'startSync']);
  });

  test('the vault root and the head run side by side, and the render waits for both', async () => {
    const { log, bootPlan } = plan();
    let settle!: () => void;
    const rootAnswered = new Promise<void>((resolve) => (settle = resolve));
    const booted = boot({
      ...bootPlan,
      settle: [
        async () => {
          log.push('loadVaultRoot');
          await rootAnswered;
          log.push('vault root answered');
        },
      ],
    });
    await vi.waitFor(() => expect(log).toContain('clearVaultResetFlag'));
    await new Promise((wait) => setTimeout(wait, 20));
    expect(log).not.toContain('render');
    settle();
    await booted;
    expect(log.slice(0, 6)).toEqual(['theme', 'loadVaultRoot', 'resetDerivedTables', 'clearVaultResetFlag', 'vault root answered', 'render']);
  });

  test('a failed vault root still renders and runs the chain', async () => {
    const { log, bootPlan } = plan(['loadVaultRoot']);
    await boot(bootPlan);
    expect(log).toContain('render');
    expect(log.at(-1)).toBe('startSync');
  });

  test.each([
    ['resetDerivedTables', ['theme', 'loadVaultRoot', 'resetDerivedTables', 'render']],
    ['reconcileVault', ['theme', 'loadVaultRoot', 'resetDerivedTables', 'clearVaultResetFlag', 'render', 'drawn', 'initialVaultExport', 'gatherVaultChanges', 'reconcileVault']],
  ])('a failure of %s ends the chain there with one console line', async (failing, expected) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { log, bootPlan } = plan([failing]);
    await boot(bootPlan);
    expect(log).toEqual(expected);
    expect(errors.mock.calls).toEqual([[VAULT_CHAIN_FAILURE, `${failing} failed`]]);
  });
});
