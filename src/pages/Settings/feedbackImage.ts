export const MAX_FEEDBACK_MESSAGE = 5000;
export const MAX_FEEDBACK_IMAGE_BYTES = 3 * 1024 * 1024;
export const FEEDBACK_IMAGE_TYPES = ['image/jpeg', 'image/png', 'image/webp', 'image/gif'];

/** The refusal text for an attachment, or null when it is accepted. */
export function feedbackImageError(file: { type: string; size: number }): string | null {
  if (!FEEDBACK_IMAGE_TYPES.includes(file.type)) {
    return 'Unsupported image type. Please use JPEG, PNG, WEBP or GIF.';
  }
  if (file.size > MAX_FEEDBACK_IMAGE_BYTES) {
    return `Image too large (${(file.size / 1_000_000).toFixed(1)} MB). Max 3 MB.`;
  }
  return null;
}
