/**
 * The page's rule for switches and single choices: the new value shows at once, and is put
 * back silently when the write fails.
 */
export async function updateOptimistically(show: () => void, write: () => Promise<unknown>, rollback: () => void): Promise<void> {
  show();
  try {
    await write();
  } catch {
    rollback();
  }
}
