// The bare floor's page: the least a React page on this engine does before its first paint (one
// root, one short text), built the way the application's page is.
import { createRoot } from "react-dom/client";

createRoot(document.getElementById("root")).render(<p>Select text in any application and press the shortcut.</p>);
