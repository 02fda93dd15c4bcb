// The page's start, in a fixed order that the vault and sync layers rely on:
// the stored theme; the steps that must settle before anything is drawn (the
// vault root, the database's opening) alongside the head of the vault chain
// (a pending vault reset, then the first screen's read); the first render;
// then, once the first screen has drawn, the rest of the vault chain in the
// background. The reset runs before the render so that nothing the user does
// in the first moments is wiped by it; the chain waits so that the first
// screen's queries do not queue behind its database calls.
import { nextTask } from '../platform/frames';

/** One awaited step of the start. */
export type BootStep = () => Promise<unknown>;

export interface BootPlan {
  applyStoredTheme(): void;
  /** Awaited before the first render, together and beside the head; a failure is ignored (each step handles its own). */
  settle: readonly BootStep[];
  /** The head of the vault chain, in order, finished before the first render. */
  beforeRender: readonly BootStep[];
  render(): void;
  /** Resolves once the first screen has drawn; the background waits for it. */
  firstScreenDrawn(): Promise<unknown>;
  /** The rest of the vault chain, in order, after the render. */
  background: readonly BootStep[];
}

/** The one console line that ends the vault chain at its first failure. */
export const VAULT_CHAIN_FAILURE = '[vault] 동기화 초기화 실패:';

/** Runs the steps in order; the first failure ends them with one console line. Answers whether all ran. */
async function runChain(steps: readonly BootStep[]): Promise<boolean> {
  try {
    for (const step of steps) await step();
    return true;
  } catch (error) {
    console.error(VAULT_CHAIN_FAILURE, error);
    return false;
  }
}

/** Starts the page. Nothing is retried: a failed chain waits for the next start. */
export async function boot(plan: BootPlan): Promise<void> {
  plan.applyStoredTheme();
  // Neither waits for the other: each is a round trip to the native side.
  const [, headRan] = await Promise.all([
    Promise.all(plan.settle.map((step) => step().catch(() => undefined))),
    runChain(plan.beforeRender),
  ]);
  // The head's answers (a thousand folders' list among them) are taken in
  // the task they arrive in: the render, as long again, gets a task of its
  // own, so that neither holds the window for a frame's worth of both.
  await nextTask();
  plan.render();
  if (!headRan) return;
  await plan.firstScreenDrawn();
  await runChain(plan.background);
}
