// The page's entry: one render root on #root.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import "./bridge";

const root = document.getElementById("root");
if (!root) throw new Error('The page has no element "root".');

createRoot(root).render(
  <StrictMode>
    <div className="p-4 font-semibold">Velmora</div>
  </StrictMode>,
);
