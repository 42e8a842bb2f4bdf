// The page's entry: one render root on #root, the language provider around the root view.
import "./index.css";
import "./bridge";
import { mountPage } from "./mountPage";

const root = document.getElementById("root");
if (!root) throw new Error('The page has no element "root".');

mountPage(root);
